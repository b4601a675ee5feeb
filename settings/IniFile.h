// Windows INI files as the private-profile services read and write them:
// section and key names without regard to ASCII case, the first of several
// equal keys wins and a section that comes again is not read, values trimmed
// of blanks and of one pair of surrounding double or single quotes, and cut
// to 1023 characters.
//
// Reading and writing share one idea of what a line is, so what the writer
// erases is exactly what the reader would have seen. The writer edits the
// file's text: erasing a section removes its lines, and everything else
// (other programs' sections, comments, blank lines, stray lines, spacing)
// stays byte for byte.
//
// SimpleIni is not used for this: saving its parsed form reformats or drops
// what it does not understand, its parser stops at the first NUL byte, and a
// lone "[" line makes it skip the following blank lines into the next header,
// which the writer would then not see as the same section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tidora {

// The longest value a read returns.
inline constexpr size_t kIniValueLimit = 1023;
// A settings file is a few hundred bytes. Of a larger file only this much is
// read, and it is never rewritten (the rest could not be kept).
inline constexpr size_t kIniFileLimit = size_t{4} * 1024 * 1024;

// Integer text: decimal with an optional sign, or hexadecimal after "0x" or
// "0X". Anything else, and any value outside the 32-bit range, is not a
// number.
std::optional<int32_t> ParseIniInteger(std::string_view text);

// A parsed copy of a settings file.
class IniReader {
public:
    IniReader();
    ~IniReader();
    IniReader(IniReader&&) noexcept;
    IniReader& operator=(IniReader&&) noexcept;

    // A missing or unreadable file reads as an empty one; of a large file
    // only the whole lines in its first kIniFileLimit bytes count.
    static IniReader FromFile(const std::string& path);
    // The same, but nullopt when the file cannot be read (or is missing).
    static std::optional<IniReader> ReadFile(const std::string& path);
    static IniReader FromText(std::string_view text);

    // The value, or def when the section or the key is missing. *cut tells
    // whether the value was longer than kIniValueLimit and has been cut.
    std::string ReadString(const char* section, const char* key, const std::string& def,
                           bool* cut = nullptr) const;
    // def also when the value is not a number.
    int32_t ReadInteger(const char* section, const char* key, int32_t def) const;
    // Read as an integer; any nonzero number is true.
    bool ReadBool(const char* section, const char* key, bool def) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// False when the value cannot be stored on one line (CR, LF or NUL in it).
bool IniValueWritable(std::string_view value);

// The text of a settings file, edited section by section.
class IniDocument {
public:
    using Keys = std::vector<std::pair<std::string, std::string>>;

    explicit IniDocument(std::string text);

    // Removes every section of that name (without regard to case): the blank
    // line in front of its header (the one AppendSection puts there), the
    // header and its lines up to the last key. Comments and blank lines after
    // the last key stay, as they usually belong to the next section; only
    // when the erased section opened the file, the blank lines that would now
    // open it go too.
    void EraseSection(std::string_view name);
    // Adds the section at the end of the file after one blank line (blank
    // lines at the end of the file are dropped first), keys in the order
    // given, with the file's line breaks. The
    // values must be writable (IniValueWritable); a value that reading would
    // trim or unquote is written in quotes, so that it reads back as it is.
    void AppendSection(std::string_view name, const Keys& keys);

    const std::string& Text() const { return text_; }

private:
    size_t SignatureLength() const;  // of a UTF-8 signature at the start

    std::string text_;
};

}  // namespace tidora
