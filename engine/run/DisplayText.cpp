#include "engine/run/DisplayText.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tidora {

namespace {

void AppendHex(std::string& out, unsigned char byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

// The length of the valid UTF-8 sequence at text[i], 0 when there is none
// (overlong forms, surrogates and values past U+10FFFF are not valid).
size_t Utf8Length(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    uint32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    if ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
        (length == 4 && (value < 0x10000 || value > 0x10FFFF)))
        return 0;
    return length;
}

// Valid, but left in they would break the line or reorder what is shown
// around them.
bool BreaksOrTurnsTheLine(uint32_t point) {
    return point == 0x061C || point == 0x200E || point == 0x200F || point == 0x2028 ||
           point == 0x2029 || (point >= 0x202A && point <= 0x202E) ||
           (point >= 0x2066 && point <= 0x2069);
}

uint32_t CodePoint(std::string_view text, size_t i, size_t length) {
    uint32_t value = static_cast<unsigned char>(text[i]) & (length == 2   ? 0x1F
                                                            : length == 3 ? 0x0F
                                                                          : 0x07);
    for (size_t k = 1; k < length; ++k)
        value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return value;
}

// Where the run of printable ASCII that starts at i stops, or a little
// before: skipped eight bytes at a time, since every log line's path goes
// through here.
size_t PrintableWords(std::string_view text, size_t i) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighs = 0x8080808080808080ULL;
    while (i + 8 <= text.size()) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        const uint64_t control = (word - kOnes * 0x20) & ~word & kHighs;  // a byte below 0x20
        const uint64_t del = word ^ (kOnes * 0x7F);                       // a zero byte for DEL
        const uint64_t deleted = (del - kOnes) & ~del & kHighs;
        if (((word & kHighs) | control | deleted) != 0) break;
        i += 8;
    }
    return i;
}

}  // namespace

void AppendEscapedForDisplay(std::string& out, std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        // Runs of printable ASCII, nearly every name, are copied whole.
        size_t plain = PrintableWords(text, i);
        while (plain < text.size() && static_cast<unsigned char>(text[plain]) >= 0x20 &&
               static_cast<unsigned char>(text[plain]) < 0x7F) {
            ++plain;
        }
        out.append(text.substr(i, plain - i));
        i = plain;
        if (i == text.size()) break;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
            ++i;
        } else if (c == '\r') {
            out += "\\r";
            ++i;
        } else if (c == '\t') {
            out += "\\t";
            ++i;
        } else if (c < 0x80) {
            AppendHex(out, c);  // the other C0 controls and DEL
            ++i;
        } else if (const size_t length = Utf8Length(text, i); length == 0) {
            AppendHex(out, c);
            ++i;
        } else if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            // U+0080 to U+009F: CSI (U+009B) starts an escape sequence in
            // many terminals just as ESC [ does.
            AppendHex(out, c);
            AppendHex(out, static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else if (const uint32_t point = CodePoint(text, i, length); BreaksOrTurnsTheLine(point)) {
            static constexpr char kDigits[] = "0123456789ABCDEF";
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(point >> shift) & 0xF];
            i += length;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
}

std::string EscapeForDisplay(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendEscapedForDisplay(out, text);
    return out;
}

}  // namespace tidora
