// The settings file Tidora.INI: the options, the last directory and the
// pattern list. Windows INI format, readable and writable by the Windows
// private-profile services; every write replaces the file atomically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/matching/Filters.h"
#include "engine/run/EngineState.h"

namespace tidora {

// The most list entries read, whatever Number says (a negative Number reads as 0).
inline constexpr int32_t kMaxListEntries = 32767;

// A write the system refused. what() is "Kann nicht nach <path> schreiben".
class SettingsWriteError : public std::runtime_error {
public:
    explicit SettingsWriteError(const std::string& path);
};

// What the settings need from the window: the directory selection and the
// information message.
class SettingsHost {
public:
    virtual ~SettingsHost() = default;
    // Makes path the selected directory of the directory list (and the
    // process's current directory). False when it cannot be entered.
    virtual bool SelectDirectory(const std::string& path) = 0;
    // The root of the current drive ("/" on Linux, "C:\" on Windows), the fallback.
    virtual std::string CurrentDriveRoot() = 0;
    virtual void ShowInformation(const std::string& text) = 0;
};

class SettingsFile {
public:
    // path is used as given, never cut.
    explicit SettingsFile(std::string path);
    const std::string& Path() const { return path_; }

    // Fills the options from the file (writing the current options first
    // when there is no file) and selects LastDirectory through the host,
    // falling back to the root with the "do not exist." message. Throws
    // nothing: a first file that cannot be written is reported through
    // host.ShowInformation with the SettingsWriteError text, and the options
    // stay as they are.
    void LoadSettings(EngineState& state, SettingsHost& host);
    // Replaces section Options; sets an empty LastDirectory to the current
    // directory first. Throws SettingsWriteError, leaving the old file as it
    // was: when the system refuses the write, when the file is there but
    // cannot be read or is larger than 4 MiB (the rest of it could not be
    // kept), and when a value cannot be stored on one line.
    void SaveSettings(EngineState& state);
    // Replaces the entries of list with those of the file (empty entries where
    // Number exceeds the File keys, for entries longer than the read limit of
    // 1023 characters, which cut short would be other patterns, and for
    // entries holding a NUL byte), in file order; sorting is the caller's. Creates the file with an
    // empty list when there is none. Throws nothing.
    void LoadFileList(std::vector<std::string>& list);
    // Replaces sections NumberOfFiles and Files. Throws SettingsWriteError,
    // leaving the old file as it was.
    void SaveFileList(const std::vector<std::string>& entries);

    // The filters of sections Filters and ProtectedDirectories (Number and
    // Dir1, Dir2, ... as the pattern list's), read with the rules of the
    // other keys: what is missing or not a number is off. A size whose unit
    // cannot be read is off too, as is a negative value. Protected entries
    // that are empty or too long to be read whole are passed over. Never
    // writes the file. Throws nothing.
    void LoadFilters(FileFilters& filters);
    // Replaces both sections; with every filter off neither is written, so
    // the file is as it would be without them. Throws SettingsWriteError,
    // leaving the old file as it was.
    void SaveFilters(const FileFilters& filters);

    // A switch of its own section, for options the first version of the
    // file never had: off unless the file says otherwise. Saving replaces
    // the section with this one key and keeps the rest of the file; it
    // throws SettingsWriteError like the saves above.
    bool LoadSwitch(const char* section, const char* key) const;
    void SaveSwitch(const char* section, const char* key, bool on);

private:
    std::string path_;
};

class IniReader;

// The settings of one run, read from one text of the file: every later step
// works from this copy, whatever happens to the file in the meantime, and
// nothing is written. What is missing reads as LoadSettings, LoadFileList
// and LoadFilters read it, except the directory: no default stands in for
// it.
struct SettingsSnapshot {
    // LastDirectory as the file gives it; empty when the file names none,
    // names the root marker "\" (the current drive) or cannot be read whole.
    CleanupOptions Options;
    std::vector<std::string> Patterns;  // in file order, unusable entries empty
    FileFilters Filters;
};
SettingsSnapshot ReadSettingsSnapshot(const IniReader& ini);

}  // namespace tidora
