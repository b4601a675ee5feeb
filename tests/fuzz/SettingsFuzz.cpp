// Feeds arbitrary bytes to the settings loader, and checks on the same text
// that a save is read back as written and that saving twice changes nothing
// (no line lost or gained per save). The values written are taken from the
// input's first line, so that quoting and trimming get tried as well.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/run/EngineState.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace {

class QuietHost : public tidora::SettingsHost {
public:
    bool SelectDirectory(const std::string&) override { return true; }
    std::string CurrentDriveRoot() override { return "/"; }
    void ShowInformation(const std::string&) override {}
};

// The scratch directory of this run: its own, under TMPDIR, so that runs side
// by side (libFuzzer's -jobs, two CI jobs on one machine) never share a file,
// and removed again however the run ends.
struct Scratch {
    Scratch() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base && *base ? base : "/tmp") + "/tidora-settings-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("SettingsFuzz: mkdtemp");
            std::abort();
        }
        dir = pattern;
        path = dir + "/Tidora.INI";
    }
    ~Scratch() { Remove(); }
    void Remove() const {
        // The save's lock and temporary files live beside the settings file.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
    std::string path;
};

const Scratch& TheScratch() {
    static const Scratch scratch;
    return scratch;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "SettingsFuzz: %s\n", what);
    TheScratch().Remove();
    std::abort();
}

// One save of all three sections, as SaveSettings and SaveFileList do it.
std::string Save(const std::string& text, const std::string& value) {
    tidora::IniDocument doc(text);
    doc.EraseSection("Options");
    doc.AppendSection("Options", {{"IncludeSubdirs", "1"}, {"LastDirectory", value}});
    doc.EraseSection("NumberOfFiles");
    doc.EraseSection("Files");
    doc.AppendSection("NumberOfFiles", {{"Number", "2"}});
    doc.AppendSection("Files", {{"File1", value}, {"File2", "*.BAK"}});
    return doc.Text();
}

// The reference for integer text: the rules read plainly.
bool ReferenceInteger(std::string_view text, int32_t& out) {
    long long value = 0;
    std::string s(text);
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        if (s.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos) return false;
        if (s.find_first_not_of('0', 2) == std::string::npos) {
            out = 0;
            return true;
        }
        if (s.size() - s.find_first_not_of('0', 2) > 8) return false;
        value = std::strtoll(s.c_str() + 2, nullptr, 16);
    } else {
        size_t digits = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
        if (s.size() == digits || s.find_first_not_of("0123456789", digits) != std::string::npos) {
            return false;
        }
        size_t significant = s.find_first_not_of('0', digits);
        if (significant != std::string::npos && s.size() - significant > 11) return false;
        value = std::strtoll(s.c_str(), nullptr, 10);
    }
    if (value < INT32_MIN || value > INT32_MAX) return false;
    out = static_cast<int32_t>(value);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The loader itself, on a real file.
    const std::string& path = TheScratch().path;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    tidora::SettingsFile settings(path);
    tidora::EngineState state;
    QuietHost host;
    settings.LoadSettings(state, host);
    std::vector<std::string> list;
    settings.LoadFileList(list);
    if (list.size() > static_cast<size_t>(tidora::kMaxListEntries)) Fail("list over the cap");
    if (state.Options.LastDirectory.size() > tidora::kIniValueLimit) Fail("LastDirectory too long");
    for (const std::string& entry : list) {
        if (entry.size() > tidora::kIniValueLimit) Fail("value over the limit");
        // Matching would stop at a NUL, making the entry another pattern.
        if (entry.find('\0') != std::string::npos) Fail("entry with a NUL byte");
    }

    // Integer text against the reference.
    const std::string firstLine = text.substr(0, text.find_first_of("\r\n"));
    if (firstLine.size() < 40) {
        int32_t expected = 0;
        bool isNumber = ReferenceInteger(firstLine, expected);
        std::optional<int32_t> parsed = tidora::ParseIniInteger(firstLine);
        if (isNumber != parsed.has_value() || (isNumber && *parsed != expected)) {
            Fail("integer text read differently");
        }
    }

    // A save is read back as written, and a second save changes nothing.
    if (!tidora::IniValueWritable(firstLine)) return 0;
    const std::string once = Save(text, firstLine);
    const std::string twice = Save(once, firstLine);
    if (once != twice) Fail("a second save changed the file");
    tidora::IniReader reader = tidora::IniReader::FromText(once);
    const std::string expected = firstLine.substr(0, tidora::kIniValueLimit);
    if (reader.ReadString("Options", "LastDirectory", "-") != expected)
        Fail("LastDirectory read back");
    if (reader.ReadString("Files", "File1", "-") != expected) Fail("File1 read back");
    if (reader.ReadString("Files", "File2", "-") != "*.BAK") Fail("File2 read back");
    if (reader.ReadInteger("NumberOfFiles", "Number", -1) != 2) Fail("Number read back");
    if (!reader.ReadBool("options", "includesubdirs", false)) Fail("IncludeSubdirs read back");
    return 0;
}
