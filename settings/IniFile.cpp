#include "settings/IniFile.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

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

// Enclosed in a pair of double or of single quotes, which reading removes.
bool Quoted(std::string_view value) {
    return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
           value.back() == value.front();
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// One line of the text: [begin, end) without its line break, next after it.
// LF or CR LF ends a line. A lone CR is an ordinary byte: were it a line
// break, erasing the lines after it could join it with the next LF into one.
struct Line {
    size_t begin = 0;
    size_t end = 0;
    size_t next = 0;
};

bool NextLine(std::string_view text, size_t pos, Line& line) {
    if (pos >= text.size()) return false;
    size_t lf = text.find('\n', pos);
    line.begin = pos;
    if (lf == std::string::npos) {
        line.end = line.next = text.size();
    } else {
        line.end = (lf > pos && text[lf - 1] == '\r') ? lf - 1 : lf;
        line.next = lf + 1;
    }
    return true;
}

enum class LineKind { Blank, Comment, Header, Other };

// What a line is, for the reader and the writer alike: after leading blanks,
// ';' or '#' starts a comment; '[' starts a section header when a ']' follows
// on the same line, the name being what lies between them, trimmed; a UTF-8
// signature in front of the first line is skipped. Anything else is a key
// line (when it has an '=' after a name) or a stray line, which belongs to
// the section it stands in. A NUL byte is an ordinary byte.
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

// Where the blank lines that start at pos in text end.
size_t BlankLinesEnd(std::string_view text, size_t pos) {
    Line line;
    std::string_view unused;
    while (NextLine(text, pos, line) && Classify(text.substr(line.begin, line.end - line.begin),
                                                 false, unused) == LineKind::Blank) {
        pos = line.next;
    }
    return pos;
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
    // Section and key in lower case, joined by a line break (which no name
    // can hold), to the value of the first such key in the file.
    std::unordered_map<std::string, std::string> values;

    static std::string Name(std::string_view section, std::string_view key) {
        std::string name;
        name.reserve(section.size() + key.size() + 1);
        for (char c : section) name += AsciiLower(c);
        name += '\n';
        for (char c : key) name += AsciiLower(c);
        return name;
    }
    const std::string* Find(const char* section, const char* key) const {
        auto it = values.find(Name(section, key));
        return it == values.end() ? nullptr : &it->second;
    }
};

IniReader::IniReader() : impl_(std::make_unique<Impl>()) {}
IniReader::~IniReader() = default;
IniReader::IniReader(IniReader&&) noexcept = default;
IniReader& IniReader::operator=(IniReader&&) noexcept = default;

IniReader IniReader::FromFile(const std::string& path) {
    std::optional<IniReader> read = ReadFile(path);
    return read ? std::move(*read) : FromText("");
}

std::optional<IniReader> IniReader::ReadFile(const std::string& path) {
    std::string text;
    if (!ReadFileLimited(path, kIniFileLimit + 1, text)) return std::nullopt;
    if (text.size() > kIniFileLimit) {
        // The line the limit cuts through is dropped: read in part, a pattern
        // such as *.BAK could become *.B and match other files.
        size_t lastBreak = text.rfind('\n', kIniFileLimit - 1);
        text.resize(lastBreak == std::string::npos ? 0 : lastBreak + 1);
    }
    return FromText(text);
}

IniReader IniReader::FromText(std::string_view text) {
    IniReader reader;
    std::string_view section;
    // Keys before the first header belong to no section; a section that
    // comes again is not read again (the profile services stop at the first).
    bool inSection = false;
    std::unordered_set<std::string> seen;
    Line line;
    for (size_t pos = 0; NextLine(text, pos, line); pos = line.next) {
        std::string_view content = text.substr(line.begin, line.end - line.begin);
        std::string_view header;
        LineKind kind = Classify(content, line.begin == 0, header);
        if (kind == LineKind::Header) {
            section = header;
            inSection = seen.insert(Impl::Name(header, "")).second;
            continue;
        }
        if (kind != LineKind::Other || !inSection) continue;
        if (line.begin == 0 && content.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
            content.remove_prefix(kUtf8Bom.size());
        }
        size_t equals = content.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view key = TrimBlanks(content.substr(0, equals));
        if (key.empty()) continue;
        std::string_view value = TrimBlanks(content.substr(equals + 1));
        if (Quoted(value)) value = value.substr(1, value.size() - 2);
        // Of several equal keys the private-profile services read the first.
        reader.impl_->values.try_emplace(Impl::Name(section, key), value);
    }
    return reader;
}

std::string IniReader::ReadString(const char* section, const char* key, const std::string& def,
                                  bool* cut) const {
    const std::string* value = impl_->Find(section, key);
    if (cut) *cut = value && value->size() > kIniValueLimit;
    if (!value) return def;
    return value->substr(0, kIniValueLimit);
}

int32_t IniReader::ReadInteger(const char* section, const char* key, int32_t def) const {
    const std::string* text = impl_->Find(section, key);
    if (!text) return def;
    std::optional<int32_t> value =
        ParseIniInteger(std::string_view(*text).substr(0, kIniValueLimit));
    return value ? *value : def;
}

bool IniReader::ReadBool(const char* section, const char* key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniValueWritable(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

IniDocument::IniDocument(std::string text) : text_(std::move(text)) {}

size_t IniDocument::SignatureLength() const {
    return text_.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0 ? kUtf8Bom.size() : 0;
}

void IniDocument::EraseSection(std::string_view name) {
    const size_t bom = SignatureLength();
    std::string out;
    out.reserve(text_.size());
    size_t copied = 0;  // text_ before this is in out or erased
    bool erasing = false;
    bool erasedFirst = false;  // a section that opened the file went
    size_t eraseFrom = 0;
    size_t eraseTo = 0;  // after the section's last key (or its header)
    // The line before this one when it is blank, else npos. A plain index
    // rather than an optional: GCC's flow analysis takes the optional's value
    // for one that may be read unset, and warns.
    size_t blankBefore = std::string::npos;
    auto finish = [&] {
        out.append(text_, copied, eraseFrom - copied);
        copied = eraseTo;
        erasing = false;
    };
    Line line;
    bool first = true;
    for (size_t pos = 0; NextLine(text_, pos, line); pos = line.next, first = false) {
        std::string_view header;
        LineKind kind = Classify(std::string_view(text_).substr(line.begin, line.end - line.begin),
                                 first, header);
        if (kind == LineKind::Header) {
            if (erasing) finish();
            if (EqualNoCase(header, name)) {
                // A blank line in front of the header is the one AppendSection
                // puts between sections; it goes with the section, or every
                // rewrite would leave one more behind.
                erasing = true;
                eraseFrom = blankBefore != std::string::npos ? blankBefore : line.begin;
                eraseFrom = std::max({eraseFrom, copied, bom});
                eraseTo = line.next;
                if (out.size() + (eraseFrom - copied) <= bom) erasedFirst = true;
            }
        } else if (kind == LineKind::Other && erasing) {
            eraseTo = line.next;
        }
        blankBefore = kind == LineKind::Blank ? line.begin : std::string::npos;
    }
    if (erasing) finish();
    out.append(text_, copied, std::string::npos);
    text_ = std::move(out);

    // What follows now opens the file: without the blank lines that
    // separated it from the erased section.
    if (erasedFirst) text_.erase(bom, BlankLinesEnd(text_, bom) - bom);
}

void IniDocument::AppendSection(std::string_view name, const Keys& keys) {
    // Blank lines at the end of the file go: the one blank line in front of
    // the new section is then always the one AppendSection put there, which
    // EraseSection takes with the section again. A blank line inside the file
    // is never lost that way.
    const size_t bom = SignatureLength();
    size_t end = bom;
    Line line;
    std::string_view unused;
    for (size_t pos = 0; NextLine(text_, pos, line); pos = line.next) {
        std::string_view content =
            std::string_view(text_).substr(line.begin, line.end - line.begin);
        if (Classify(content, line.begin == 0, unused) != LineKind::Blank) end = line.next;
    }
    text_.resize(end);

    // New lines take the file's line breaks (LF or CR LF): those of its last
    // line, which is what the next rewrite finds there again once this
    // section is erased.
    std::string_view newline = PlatformNewline();
    size_t lastBreak = text_.rfind('\n');
    if (lastBreak != std::string::npos) {
        newline = (lastBreak > 0 && text_[lastBreak - 1] == '\r') ? "\r\n" : "\n";
    }
    if (text_.size() > bom) {
        if (text_.back() == '\r') {
            newline = "\r\n";
            text_ += '\n';
        } else if (text_.back() != '\n') {
            text_ += newline;
        }
        text_ += newline;
    }
    text_ += '[';
    text_ += name;
    text_ += ']';
    text_ += newline;
    for (const auto& [key, value] : keys) {
        text_ += key;
        text_ += '=';
        // Reading trims blanks and one pair of quotes; quoting keeps them.
        bool quote =
            !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) || Quoted(value));
        if (quote) text_ += '"';
        text_ += value;
        if (quote) text_ += '"';
        text_ += newline;
    }
}

}  // namespace tidora
