// The settings file Tidora.INI: the options, the last directory and the
// pattern list. Windows INI format, readable and writable by the Windows
// private-profile services; every write replaces the file atomically.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/EngineState.h"

namespace tidora {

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

    // Fills the options from the file (writing the defaults first when there
    // is no file) and selects LastDirectory through the host, falling back
    // to the root with the "do not exist." message.
    void LoadSettings(EngineState& state, SettingsHost& host);
    // Throws SettingsWriteError.
    void SaveSettings(EngineState& state);
    // Replaces the entries of list with those of the file, sorted by the caller.
    void LoadFileList(std::vector<std::string>& list);
    // Throws SettingsWriteError.
    void SaveFileList(const std::vector<std::string>& entries);

private:
    std::string path_;
};

}  // namespace tidora
