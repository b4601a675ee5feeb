#include "settings/IniFile.h"

// Debian's SimpleIni.h holds its implementation behind this switch; used
// header-only here, as the Windows build has no SimpleIni library to link.
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <algorithm>
#include <limits>

#include "engine/FileSystem.h"

namespace tidora {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// One line of the text: [begin, end) without its line break, next after it.
// CR LF, LF and a lone CR each end a line, as they do for SimpleIni.
struct Line {
    size_t begin = 0;
    size_t end = 0;
    size_t next = 0;
};

bool NextLine(const std::string& text, size_t pos, Line& line) {
    if (pos >= text.size()) return false;
    size_t end = text.find_first_of("\r\n", pos);
    line.begin = pos;
    if (end == std::string::npos) {
        line.end = line.next = text.size();
    } else {
        line.end = end;
        line.next =
            end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return true;
}

enum class LineKind { Blank, Comment, Header, Other };

// How SimpleIni sees a line: after leading blanks, ';' or '#' starts a
// comment; '[' starts a section header when a ']' follows on the same line,
// the name being what lies between them, trimmed; a UTF-8 signature in front
// of the first line is skipped.
LineKind Classify(std::string_view line, bool first, std::string_view& name) {
    if (first && line.substr(0, kUtf8Bom.size()) == kUtf8Bom) line.remove_prefix(kUtf8Bom.size());
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) return LineKind::Blank;
    if (line[i] == ';' || line[i] == '#') return LineKind::Comment;
    if (line[i] == '[') {
        size_t close = line.find(']', i + 1);
        if (close == std::string_view::npos) return LineKind::Other;
        name = TrimBlanks(line.substr(i + 1, close - i - 1));
        return LineKind::Header;
    }
    return LineKind::Other;
}

std::string_view PlatformNewline() {
#ifdef _WIN32
    return "\r\n";
#else
    return "\n";
#endif
}

}  // namespace

std::optional<int32_t> ParseIniInteger(std::string_view text) {
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        int64_t value = 0;
        for (char c : text.substr(2)) {
            int digit = HexDigit(c);
            if (digit < 0) return std::nullopt;
            value = value * 16 + digit;
            if (value > kMax) return std::nullopt;
        }
        return static_cast<int32_t>(value);
    }
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > kMax + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > kMax || value < kMin) return std::nullopt;
    return static_cast<int32_t>(value);
}

struct IniReader::Impl {
    // Not UTF-8 (names and values are bytes), several equal keys kept so
    // that the first one can win, no multi-line values.
    CSimpleIniA ini{false, true, false};
};

IniReader::IniReader() : impl_(std::make_unique<Impl>()) {
    impl_->ini.SetQuotes(true);
}
IniReader::~IniReader() = default;
IniReader::IniReader(IniReader&&) noexcept = default;
IniReader& IniReader::operator=(IniReader&&) noexcept = default;

IniReader IniReader::FromFile(const std::string& path) {
    std::string text;
    if (!ReadFileLimited(path, kIniFileLimit, text)) text.clear();
    if (text.size() > kIniFileLimit) text.resize(kIniFileLimit);
    return FromText(text);
}

IniReader IniReader::FromText(std::string_view text) {
    // SimpleIni stops at the first NUL. A damaged file must not hide its
    // later lines (the writer keeps them and appends after them), so a NUL
    // becomes a byte that is neither blank nor special: the line around it
    // still counts, and a number with a NUL in it is no number.
    std::string copy(text);
    std::replace(copy.begin(), copy.end(), '\0', '\x01');
    IniReader reader;
    if (reader.impl_->ini.LoadData(copy.data(), copy.size()) < 0) reader.impl_->ini.Reset();
    return reader;
}

std::string IniReader::ReadString(const char* section, const char* key,
                                  const std::string& def) const {
    CSimpleIniA::TNamesDepend values;
    if (!impl_->ini.GetAllValues(section, key, values) || values.empty()) return def;
    // Of several equal keys the private-profile services read the first.
    auto first = std::min_element(values.begin(), values.end(),
                                  [](const auto& a, const auto& b) { return a.nOrder < b.nOrder; });
    std::string value = first->pItem;
    if (value.size() > kIniValueLimit) value.resize(kIniValueLimit);
    return value;
}

int32_t IniReader::ReadInteger(const char* section, const char* key, int32_t def) const {
    CSimpleIniA::TNamesDepend values;
    if (!impl_->ini.GetAllValues(section, key, values) || values.empty()) return def;
    std::optional<int32_t> value = ParseIniInteger(ReadString(section, key, std::string()));
    return value ? *value : def;
}

bool IniReader::ReadBool(const char* section, const char* key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniValueWritable(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

IniDocument::IniDocument(std::string text) : text_(std::move(text)) {
    // New lines follow the file's own line breaks.
    size_t lf = text_.find('\n');
    if (lf == std::string::npos) {
        newline_ = PlatformNewline();
    } else {
        newline_ = (lf > 0 && text_[lf - 1] == '\r') ? "\r\n" : "\n";
    }
}

void IniDocument::EraseSection(std::string_view name) {
    const bool bom = text_.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0;
    std::string out;
    out.reserve(text_.size());
    size_t copied = 0;  // text_ before this is in out or erased
    bool erasing = false;
    size_t eraseFrom = 0;
    size_t eraseTo = 0;              // after the section's last key (or its header)
    std::optional<size_t> blankRun;  // start of the blank lines just before this line
    Line line;
    bool first = true;
    for (size_t pos = 0; NextLine(text_, pos, line); pos = line.next, first = false) {
        std::string_view header;
        LineKind kind = Classify(std::string_view(text_).substr(line.begin, line.end - line.begin),
                                 first, header);
        if (kind == LineKind::Header) {
            if (erasing) {
                out.append(text_, copied, eraseFrom - copied);
                copied = eraseTo;
                erasing = false;
            }
            if (EqualNoCase(header, name)) {
                // The blank lines in front of the header separate it from
                // the section before; they go with it, or every rewrite would
                // leave one more behind.
                erasing = true;
                eraseFrom = blankRun ? *blankRun : line.begin;
                if (eraseFrom == 0 && bom) eraseFrom = kUtf8Bom.size();
                eraseTo = line.next;
            }
        } else if (kind == LineKind::Other && erasing) {
            eraseTo = line.next;
        }
        if (kind != LineKind::Blank) {
            blankRun.reset();
        } else if (!blankRun) {
            blankRun = line.begin;
        }
    }
    if (erasing) {
        out.append(text_, copied, eraseFrom - copied);
        copied = eraseTo;
    }
    out.append(text_, copied, std::string::npos);
    text_ = std::move(out);
}

void IniDocument::AppendSection(std::string_view name, const Keys& keys) {
    if (!text_.empty()) {
        if (text_.back() != '\n' && text_.back() != '\r') text_ += newline_;
        // A blank line between sections, unless there is one already.
        Line line;
        Line last;
        for (size_t pos = 0; NextLine(text_, pos, line); pos = line.next) last = line;
        std::string_view header;
        std::string_view lastText =
            std::string_view(text_).substr(last.begin, last.end - last.begin);
        if (Classify(lastText, last.begin == 0, header) != LineKind::Blank) text_ += newline_;
    }
    text_ += '[';
    text_ += name;
    text_ += ']';
    text_ += newline_;
    for (const auto& [key, value] : keys) {
        text_ += key;
        text_ += '=';
        // Reading trims blanks and one pair of quotes; quoting keeps them.
        bool quote =
            !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) ||
                               (value.size() >= 2 && value.front() == '"' && value.back() == '"'));
        if (quote) text_ += '"';
        text_ += value;
        if (quote) text_ += '"';
        text_ += newline_;
    }
}

}  // namespace tidora
