// Checks the matcher against a plain reading of its rules: 1-based positions,
// a string that grows by insertion, NUL past the end. The input is split into
// a pattern and a name at the first 0xFF 0x00 pair.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/matching/Matcher.h"

namespace {

// Characters as the matcher sees them; decoding is checked by the unit
// tests, so the reference only needs the same notion of a character.
std::vector<uint32_t> Characters(std::string_view text) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t length = lead < 0x80             ? 1
                        : (lead & 0xE0) == 0xC0 ? 2
                        : (lead & 0xF0) == 0xE0 ? 3
                        : (lead & 0xF8) == 0xF0 ? 4
                                                : 0;
        bool valid = length != 0 && i + length <= text.size();
        uint32_t value = length == 1   ? lead
                         : length == 2 ? (lead & 0x1F)
                         : length == 3 ? (lead & 0x0F)
                                       : (lead & 0x07);
        for (size_t k = 1; valid && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            value = (value << 6) | (next & 0x3F);
        }
        const uint32_t minimum = length == 2   ? 0x80
                                 : length == 3 ? 0x800
                                 : length == 4 ? 0x10000
                                               : 0;
        if (valid && length > 1 &&
            (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)))
            valid = false;
        if (!valid) {
            out.push_back(0x200000 + lead);
            i += 1;
        } else {
            out.push_back(value);
            i += length;
        }
    }
    return out;
}

uint32_t Up(uint32_t c) {
    return c >= 'a' && c <= 'z' ? c - 32 : c;
}

bool Reference(std::string_view pattern, std::string_view name) {
    const std::vector<uint32_t> P = Characters(pattern);
    std::vector<uint32_t> N = Characters(name);
    const auto at = [](const std::vector<uint32_t>& s, size_t i) -> uint32_t {
        return i >= 1 && i <= s.size() ? s[i - 1] : 0;
    };
    bool hasDot = false;
    for (uint32_t c : N) hasDot = hasDot || c == '.';
    if (!hasDot) N.push_back('.');
    size_t p = 1, n = 1;
    for (;;) {
        const uint32_t c = at(P, p);
        if (c == 0) return n >= N.size();
        if (c == '*') {
            while (!(at(P, p) == '.' || p > P.size())) ++p;
            while (!(at(N, n) == '.' || n > N.size())) ++n;
            if (n >= N.size()) {
                if (n > N.size())
                    N.push_back(at(P, p));
                else
                    N.insert(N.begin() + static_cast<std::ptrdiff_t>(n - 1), at(P, p));
            }
        } else if (c == '?') {
            ++p, ++n;
        } else if (Up(c) == Up(at(N, n))) {
            ++p, ++n;
        } else {
            return false;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find(std::string_view("\xFF\0", 2));
    if (split == std::string_view::npos) return 0;
    std::string_view entry = input.substr(0, split);
    std::string_view name = input.substr(split + 2);
    if (entry.size() > 300 || name.size() > 300 || name.find('\0') != std::string_view::npos)
        return 0;
    const std::string pattern = tidora::NormalizePattern(entry);
    const bool expected = Reference(pattern, name);
    if (tidora::MatchFileName(pattern, name) != expected) std::abort();
    // The prepared form, which decides some patterns at once.
    if (tidora::MatchFileName(tidora::MatchPattern(pattern), name) != expected) std::abort();
    if (tidora::FirstDot(name) != name.find('.')) std::abort();
    // A list with the fuzzed pattern: it matches when a pattern matches by
    // the rules. A list of *.EXT patterns is tried in one pass: the first
    // that matches by the rules, whichever place the fuzzed pattern takes.
    for (const bool first : {true, false}) {
        std::vector<std::string> texts = {pattern, "*.BAK"};
        if (!first) std::swap(texts[0], texts[1]);
        std::vector<tidora::MatchPattern> list;
        for (const std::string& text : texts) list.emplace_back(text);
        const tidora::PatternLeads leads(list);
        int wanted = tidora::PatternLeads::kNoMatch;
        for (size_t i = 0; i < texts.size() && wanted < 0; ++i) {
            if (Reference(texts[i], name)) wanted = static_cast<int>(i);
        }
        if (tidora::MatchesAnyPattern(list, leads, name, {}) !=
            (wanted != tidora::PatternLeads::kNoMatch))
            std::abort();
        if (!leads.AllExtensions()) continue;
        const int found = leads.FirstMatch(name, name.find('.'));
        if (found != tidora::PatternLeads::kUndecided && found != wanted) std::abort();
    }
    return 0;
}
