#include "settings/Settings.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "engine/FileSystem.h"
#include "settings/IniFile.h"

namespace tidora {

namespace {

constexpr const char* kOptions = "Options";
constexpr const char* kNumberOfFiles = "NumberOfFiles";
constexpr const char* kFiles = "Files";
constexpr const char* kFilters = "Filters";
constexpr const char* kProtectedDirectories = "ProtectedDirectories";
constexpr const char* kRootMarker = "\\";  // "the root of the current drive"

struct BoolKey {
    const char* Name;
    bool CleanupOptions::*Field;
    bool Default;
};

// In the order they are written.
constexpr BoolKey kBoolKeys[] = {
    {"IncludeSubdirs", &CleanupOptions::IncludeSubdirs, true},
    {"ConfirmDelete", &CleanupOptions::ConfirmDelete, true},
    {"IncludeHiddenFiles", &CleanupOptions::IncludeHiddenFiles, false},
    {"IncludeReadOnlyFiles", &CleanupOptions::IncludeReadOnlyFiles, false},
    {"AllDrives", &CleanupOptions::AllDrives, false},
    {"LokalHarddisks", &CleanupOptions::LokalHarddisks, false},
    {"Networkdrives", &CleanupOptions::Networkdrives, false},
};

// Later options, written after LastDirectory and only while they are on, so
// that a file of a user who never turned them on stays as it was.
constexpr BoolKey kLaterBoolKeys[] = {
    {"MoveToTrash", &CleanupOptions::MoveToTrash, false},
    {"ReviewMatches", &CleanupOptions::ReviewMatches, false},
};

std::string FileKey(size_t number) {
    return "File" + std::to_string(number);
}

std::string DirKey(size_t number) {
    return "Dir" + std::to_string(number);
}

// A size that is off is written as this; files written before a size of 0
// was a limit wrote 0 for off, and are read so while this key is not there.
constexpr const char* kNoSizeLimitKey = "NoSizeLimit";

SizeLimit ReadSizeLimit(const IniReader& ini, const char* countKey, const char* unitKey) {
    SizeLimit limit;
    const bool zeroIsALimit = ini.ReadInteger(kFilters, kNoSizeLimitKey, 0) == kNoSizeLimit;
    const int32_t count = ini.ReadInteger(kFilters, countKey, kNoSizeLimit);
    const auto unit = SizeUnitFromText(ini.ReadString(kFilters, unitKey, "Bytes"));
    if (count < 0 || (count == 0 && !zeroIsALimit) || !unit) return limit;
    limit.Count = count;
    limit.Unit = *unit;
    return limit;
}

// A path that names one place wherever the program was started: "/x" on
// POSIX; "C:\x" or "\\server\share" on Windows. Any other is taken as
// a directory that does not exist: relative to the current directory it
// would name whatever lies there.
bool IsFullPath(const std::string& path) {
#ifdef _WIN32
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (path.size() >= 3 && path[1] == ':' && separator(path[2])) return true;
    return path.size() >= 2 && separator(path[0]) && separator(path[1]);
#else
    return !path.empty() && path[0] == '/';
#endif
}

// Whether there is a file to read. A file that can be read is there even
// when asking after it failed once (a slow server): taking it for missing
// would write the current options over the saved ones.
bool FilePresent(const std::string& path) {
    if (FileExists(path)) return true;
    std::string probe;
    return ReadFileLimited(path, 1, probe);
}

using Sections = std::vector<std::pair<std::string, IniDocument::Keys>>;

// Erases the named sections and writes the given ones, keeping the rest of
// the file as it is, and replaces the file in one step.
void Rewrite(const std::string& path, const std::vector<std::string>& erase,
             const Sections& write) {
    for (const auto& section : write) {
        for (const auto& key : section.second) {
            if (!IniValueWritable(key.second)) throw SettingsWriteError(path);
        }
    }
    // Another instance saving at the same time must not write a copy of the
    // file as it was before this save, nor this one over its changes.
    FileUpdateLock lock(path);
    if (lock.Error() != 0) throw SettingsWriteError(path);
    // The rest of the file is kept, so it must be read whole; a file too
    // large for that, or one that is there but cannot be read, is left
    // alone. Reading comes first: only when nothing could be read is the
    // file asked after, so that a file that merely failed to answer once is
    // not taken for a missing one and written afresh.
    std::string text;
    if (!ReadFileLimited(path, kIniFileLimit + 1, text)) {
        if (FileExists(path)) throw SettingsWriteError(path);
        text.clear();
    } else if (text.size() > kIniFileLimit) {
        throw SettingsWriteError(path);
    }
    IniDocument document(std::move(text));
    for (const std::string& name : erase) document.EraseSection(name);
    for (const auto& section : write) document.AppendSection(section.first, section.second);
    if (ReplaceFileAtomically(path, document.Text()) != 0) throw SettingsWriteError(path);
}

void ReadOptions(const IniReader& ini, CleanupOptions& options, bool& lastDirectoryTooLong) {
    for (const BoolKey& key : kBoolKeys) {
        options.*key.Field = ini.ReadBool(kOptions, key.Name, key.Default);
    }
    for (const BoolKey& key : kLaterBoolKeys) {
        options.*key.Field = ini.ReadBool(kOptions, key.Name, key.Default);
    }
    // Never cut: a cut path names another directory, which would then be
    // selected as the target. A value too long to be read whole is
    // treated as a directory that does not exist.
    options.LastDirectory =
        ini.ReadString(kOptions, "LastDirectory", kRootMarker, &lastDirectoryTooLong);
}

void ReadFileList(const IniReader& ini, std::vector<std::string>& list) {
    int32_t number = ini.ReadInteger(kNumberOfFiles, "Number", 0);
    if (number < 0) number = 0;
    if (number > kMaxListEntries) number = kMaxListEntries;

    list.clear();
    list.reserve(static_cast<size_t>(number));
    for (int32_t i = 1; i <= number; ++i) {
        // A pattern cut short is another pattern, and may match far more:
        // "*.*" followed by a thousand blanks and an "X" would become "*.*".
        // An entry that long was never written by the list editor; it counts
        // as empty. So does one with a NUL byte: matching would stop there
        // ("*.\0BAK" would delete x.B and A, not x.BAK), and the list could
        // never be saved again.
        bool cut = false;
        std::string entry =
            ini.ReadString(kFiles, FileKey(static_cast<size_t>(i)).c_str(), "", &cut);
        const bool unusable = cut || entry.find('\0') != std::string::npos;
        list.push_back(unusable ? std::string() : std::move(entry));
    }
}

void ReadFilters(const IniReader& ini, FileFilters& filters) {
    filters = FileFilters();
    filters.OlderThanDays = std::max(ini.ReadInteger(kFilters, "OlderThanDays", 0), int32_t{0});
    filters.NotAccessed = ini.ReadBool(kFilters, "NotAccessed", false);
    filters.MinSize = ReadSizeLimit(ini, "MinSize", "MinSizeUnit");
    filters.MaxSize = ReadSizeLimit(ini, "MaxSize", "MaxSizeUnit");

    int32_t number = ini.ReadInteger(kProtectedDirectories, "Number", 0);
    number = std::clamp(number, int32_t{0}, kMaxListEntries);
    for (int32_t i = 1; i <= number; ++i) {
        // A path cut short names another directory: protecting that one
        // would not protect the one meant.
        bool cut = false;
        std::string entry =
            ini.ReadString(kProtectedDirectories, DirKey(static_cast<size_t>(i)).c_str(), "", &cut);
        if (!cut && !entry.empty() && entry.find('\0') == std::string::npos) {
            filters.ProtectedDirectories.push_back(std::move(entry));
        }
    }
}

}  // namespace

SettingsWriteError::SettingsWriteError(const std::string& path)
    : std::runtime_error("Kann nicht nach " + path + " schreiben") {}

SettingsFile::SettingsFile(std::string path) : path_(std::move(path)) {}

void SettingsFile::LoadSettings(EngineState& state, SettingsHost& host) {
    CleanupOptions& options = state.Options;
    bool haveFile = FilePresent(path_);
    bool lastDirectoryTooLong = false;
    if (!haveFile) {
        // A new file holds the current options. When it cannot be written,
        // say so (and not that the directory is missing) and go on with the
        // options as they are: a missing file would only give the defaults.
        try {
            SaveSettings(state);
            haveFile = true;
        } catch (const SettingsWriteError& error) {
            host.ShowInformation(error.what());
        }
    }

    if (haveFile) ReadOptions(IniReader::FromFile(path_), options, lastDirectoryTooLong);
    state.SearchAttributeMask = options.IncludeHiddenFiles ? kMaskWithHidden : kMaskDirectories;

    // "\" names the root of the current drive; on POSIX it would name a
    // file called "\" in the current directory.
    if (options.LastDirectory.empty() || options.LastDirectory == kRootMarker) {
        options.LastDirectory = host.CurrentDriveRoot();
    }
    // A NUL cannot be part of a path: handed on, the text would end there
    // and name some other directory.
    bool selected = false;
    if (!lastDirectoryTooLong && options.LastDirectory.find('\0') == std::string::npos &&
        IsFullPath(options.LastDirectory)) {
        try {
            selected = host.SelectDirectory(options.LastDirectory);
        } catch (const std::exception&) {
            selected = false;
        }
    }
    if (!selected) {
        host.ShowInformation("The last drive/directory  " + DisplayPath(options.LastDirectory) +
                             "  do not exist.");
        options.LastDirectory = host.CurrentDriveRoot();
        try {
            host.SelectDirectory(options.LastDirectory);
        } catch (const std::exception&) {
            // Nothing is left to fall back to; the directory list keeps what it shows.
        }
    }
}

void SettingsFile::SaveSettings(EngineState& state) {
    CleanupOptions& options = state.Options;
    if (options.LastDirectory.empty()) options.LastDirectory = CurrentDirectory();

    IniDocument::Keys keys;
    for (const BoolKey& key : kBoolKeys) {
        keys.emplace_back(key.Name, options.*key.Field ? "1" : "0");
    }
    keys.emplace_back("LastDirectory", options.LastDirectory);
    for (const BoolKey& key : kLaterBoolKeys) {
        if (options.*key.Field) keys.emplace_back(key.Name, "1");
    }
    Sections sections;
    sections.emplace_back(kOptions, std::move(keys));
    Rewrite(path_, {kOptions}, sections);
}

void SettingsFile::LoadFileList(std::vector<std::string>& list) {
    if (!FilePresent(path_)) {
        // Only creates the file; a list that cannot be written is empty all
        // the same, and the next save reports the problem.
        try {
            SaveFileList({});
        } catch (const SettingsWriteError&) {
        }
    }
    ReadFileList(IniReader::FromFile(path_), list);
}

void SettingsFile::SaveFileList(const std::vector<std::string>& entries) {
    IniDocument::Keys numberKeys = {{"Number", std::to_string(entries.size())}};
    IniDocument::Keys fileKeys;
    fileKeys.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) fileKeys.emplace_back(FileKey(i + 1), entries[i]);

    Sections sections;
    sections.emplace_back(kNumberOfFiles, std::move(numberKeys));
    if (!fileKeys.empty()) sections.emplace_back(kFiles, std::move(fileKeys));
    Rewrite(path_, {kNumberOfFiles, kFiles}, sections);
}

void SettingsFile::LoadFilters(FileFilters& filters) {
    ReadFilters(IniReader::FromFile(path_), filters);
}

void SettingsFile::SaveFilters(const FileFilters& filters) {
    Sections sections;
    const bool anyFilter = filters.OlderThanDays > 0 || filters.NotAccessed ||
                           filters.MinSize.IsSet() || filters.MaxSize.IsSet();
    if (anyFilter) {
        sections.emplace_back(kFilters,
                              IniDocument::Keys{
                                  {"OlderThanDays", std::to_string(filters.OlderThanDays)},
                                  {"NotAccessed", filters.NotAccessed ? "1" : "0"},
                                  {"MinSize", std::to_string(filters.MinSize.Count)},
                                  {"MinSizeUnit", SizeUnitText(filters.MinSize.Unit)},
                                  {"MaxSize", std::to_string(filters.MaxSize.Count)},
                                  {"MaxSizeUnit", SizeUnitText(filters.MaxSize.Unit)},
                                  {kNoSizeLimitKey, std::to_string(kNoSizeLimit)},
                              });
    }
    if (!filters.ProtectedDirectories.empty()) {
        IniDocument::Keys keys = {{"Number", std::to_string(filters.ProtectedDirectories.size())}};
        for (size_t i = 0; i < filters.ProtectedDirectories.size(); ++i) {
            keys.emplace_back(DirKey(i + 1), filters.ProtectedDirectories[i]);
        }
        sections.emplace_back(kProtectedDirectories, std::move(keys));
    }
    // Nothing to erase and nothing to write: no file is made for it.
    if (sections.empty() && !FilePresent(path_)) return;
    Rewrite(path_, {kFilters, kProtectedDirectories}, sections);
}

bool SettingsFile::LoadSwitch(const char* section, const char* key) const {
    if (!FilePresent(path_)) return false;
    return IniReader::FromFile(path_).ReadBool(section, key, false);
}

void SettingsFile::SaveSwitch(const char* section, const char* key, bool on) {
    Sections sections;
    sections.emplace_back(section, IniDocument::Keys{{key, on ? "1" : "0"}});
    Rewrite(path_, {section}, sections);
}

SettingsSnapshot ReadSettingsSnapshot(const IniReader& ini) {
    SettingsSnapshot snapshot;
    bool lastDirectoryTooLong = false;
    ReadOptions(ini, snapshot.Options, lastDirectoryTooLong);
    std::string& dir = snapshot.Options.LastDirectory;
    if (lastDirectoryTooLong || dir == kRootMarker || dir.find('\0') != std::string::npos)
        dir.clear();
    ReadFileList(ini, snapshot.Patterns);
    ReadFilters(ini, snapshot.Filters);
    return snapshot;
}

}  // namespace tidora
