#include "engine/matching/Matcher.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tidora {

namespace {

// A character of a pattern or a name. ASCII and valid UTF-8 sequences are
// their code point; a byte that is not part of a valid sequence is kept
// apart from every code point, so it only equals the same stray byte.
// 0 is the end of the string, as reading past the end yields NUL.
using Char = uint32_t;
constexpr Char kStrayByte = 0x200000;

size_t DecodeOne(std::string_view text, size_t i, Char& out) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        out = lead;
        return 1;
    }
    size_t length = 0;
    Char value = 0;
    Char minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    }
    if (length == 0 || i + length > text.size()) {
        out = kStrayByte + lead;
        return 1;
    }
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80) {
            out = kStrayByte + lead;
            return 1;
        }
        value = (value << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not characters.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        out = kStrayByte + lead;
        return 1;
    }
    out = value;
    return length;
}

void Decode(std::string_view text, std::vector<Char>& out) {
    out.clear();
    for (size_t i = 0; i < text.size();) {
        Char c = 0;
        i += DecodeOne(text, i, c);
        out.push_back(c);
    }
}

}  // namespace

std::string NormalizePattern(std::string_view entry) {
    const size_t cut = entry.find_last_of("\\/:");
    std::string_view component = cut == std::string_view::npos ? entry : entry.substr(cut + 1);

    const size_t dot = component.rfind('.');
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : component.substr(dot);

    size_t end = component.size();
    while (end > 0 && (component[end - 1] == '.' || component[end - 1] == ' ')) --end;
    std::string pattern(component.substr(0, end));

    if (extension.empty() || extension == ".") pattern.push_back('.');
    return pattern;
}

namespace {

struct TextFacts {
    bool Ascii = true;
    bool HasDot = false;
};

// Whether a text is plain ASCII and whether it holds a ".", eight bytes at a
// time: this runs for every pattern of every file. A text of eight bytes or
// more ends with a word that overlaps the one before it.
TextFacts Scan(std::string_view text) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighs = 0x8080808080808080ULL;
    constexpr uint64_t kDots = kOnes * '.';
    const size_t size = text.size();
    if (size < 8) {
        TextFacts facts;
        for (const char c : text) {
            facts.Ascii = facts.Ascii && static_cast<unsigned char>(c) < 0x80;
            facts.HasDot = facts.HasDot || c == '.';
        }
        return facts;
    }
    uint64_t all = 0;
    uint64_t dots = 0;
    const auto take = [&](size_t at) {
        uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        all |= word;
        const uint64_t x = word ^ kDots;  // a zero byte where there was a "."
        dots |= (x - kOnes) & ~x & kHighs;
    };
    for (size_t i = 0; i + 8 <= size; i += 8) take(i);
    if (size % 8 != 0) take(size - 8);
    return {(all & kHighs) == 0, dots != 0};
}

template <typename S>
inline auto At(const S& s, size_t i) -> std::remove_cvref_t<decltype(s[0])> {
    return i < s.size() ? s[i] : 0;
}

// The private copy of an ASCII name, on the stack for every name a file
// system allows: the matcher runs for every pattern of every file of a run.
class ByteCopy {
public:
    // room: how many characters may be inserted (one per "*" of the pattern at most).
    ByteCopy(std::string_view name, bool noDot, size_t room) {
        if (name.size() + 1 + room > sizeof onStack_) {
            onHeap_.resize(name.size() + 1 + room);
            data_ = onHeap_.data();
        }
        std::memcpy(data_, name.data(), name.size());
        size_ = name.size();
        if (noDot) data_[size_++] = '.';
    }
    ByteCopy(const ByteCopy&) = delete;
    ByteCopy& operator=(const ByteCopy&) = delete;

    size_t size() const { return size_; }
    char operator[](size_t i) const { return data_[i]; }
    char* begin() { return data_; }
    void push_back(char c) { data_[size_++] = c; }
    void insert(char* at, char c) {
        std::memmove(at + 1, at, static_cast<size_t>(data_ + size_ - at));
        *at = c;
        ++size_;
    }

    size_t NextDot(size_t i) const {
        if (i >= size_) return i;
        const void* dot = std::memchr(data_ + i, '.', size_ - i);
        return dot == nullptr ? size_ : static_cast<size_t>(static_cast<const char*>(dot) - data_);
    }

private:
    char onStack_[768];
    std::string onHeap_;
    char* data_ = onStack_;
    size_t size_ = 0;
};

// The position of the first "." at or after i, or the size when there is
// none; i itself when it is past the end.
template <typename N>
size_t NextDot(const N& n, size_t i) {
    while (i < n.size() && n[i] != '.') ++i;
    return i;
}
size_t NextDot(const ByteCopy& n, size_t i) {
    return n.NextDot(i);
}

// The rules, on a pattern and a private copy n of the name (either both as
// characters, or both as bytes when neither holds anything but ASCII).
template <typename P, typename N>
bool MatchCharacters(const P& p, N& n) {
    // 0-based positions; the rules read "n is at least the length of N" with
    // 1-based positions, which is ni + 1 >= size here.
    size_t pi = 0;
    size_t ni = 0;
    for (;;) {
        const auto c = At(p, pi);
        if (c == 0) return ni + 1 >= n.size();
        if (c == '*') {
            while (pi < p.size() && p[pi] != '.') ++pi;
            ni = NextDot(n, ni);
            if (ni + 1 >= n.size()) {
                const auto inserted = At(p, pi);
                if (ni >= n.size()) {
                    n.push_back(inserted);
                } else {
                    n.insert(n.begin() + static_cast<ptrdiff_t>(ni), inserted);
                }
            }
            continue;
        }
        if (c == '?') {
            ++pi;
            ++ni;
            continue;
        }
        if (UpperAscii(c) != UpperAscii(At(n, ni))) return false;
        ++pi;
        ++ni;
    }
}

bool Match(std::string_view pattern, bool patternAscii, std::string_view name) {
    const TextFacts facts = Scan(name);
    const bool noDot = !facts.HasDot;
    // Nearly every name and pattern is plain ASCII, where a character is a
    // byte: no decoding needed.
    if (facts.Ascii && patternAscii) {
        ByteCopy bytes(name, noDot, pattern.size());
        return MatchCharacters(pattern, bytes);
    }
    // Reused buffers: the matcher runs for every pattern of every file.
    thread_local std::vector<Char> p;
    thread_local std::vector<Char> n;
    Decode(pattern, p);
    Decode(name, n);
    if (noDot) n.push_back('.');
    return MatchCharacters(p, n);
}

}  // namespace

bool MatchFileName(std::string_view pattern, std::string_view name) {
    return Match(pattern, Scan(pattern).Ascii, name);
}

bool IsBlankEntry(std::string_view entry) {
    return entry.find_first_not_of(" \t") == std::string_view::npos;
}

bool MatchesAlmostEverything(std::string_view entry) {
    // Judged on the canonical form: a directory part or trailing spaces
    // and dots do not change what the entry matches.
    const std::string pattern = NormalizePattern(entry);
    return pattern.find('*') != std::string::npos &&
           pattern.find_first_not_of("*?.") == std::string::npos;
}

namespace {

// The rules for "*.E" (E plain ASCII without wildcards, dots or NUL), worked
// out: the star moves to the name's first dot (the one appended to a name
// without any), the dot matches it, E is compared there character by
// character, and the name may go on by one character at most. A name whose
// only dot is its last character gets a second dot put in by the star, and
// the first character of E never equals it. False in *decided when only the
// general loop can tell (more than one byte left after E, one of them not
// ASCII: how many characters they are takes decoding).
bool MatchExtension(std::string_view extension, std::string_view name, size_t dot, bool* decided) {
    *decided = true;
    if (dot == std::string_view::npos || dot + 1 >= name.size()) return false;
    const std::string_view after = name.substr(dot + 1);
    size_t same = 0;
    while (same < extension.size() && same < after.size() &&
           UpperAscii(extension[same]) == UpperAscii(after[same]))
        ++same;
    if (same < extension.size()) return false;
    const std::string_view rest = after.substr(same);
    if (rest.size() <= 1) return true;
    *decided = Scan(rest).Ascii;
    return false;
}

bool IsPlainExtension(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c == '*' || c == '?' || c == '.' || c == '\0' || static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

}  // namespace

MatchPattern::MatchPattern(std::string pattern)
    : text_(std::move(pattern)), ascii_(Scan(text_).Ascii) {
    const std::string_view text = text_;
    if (text.size() > 2 && text.substr(0, 2) == "*." && IsPlainExtension(text.substr(2))) {
        extension_.assign(text.substr(2));
        extensionLead_ = UpperAscii(extension_[0]);
    }
}

PatternLeads::PatternLeads(const std::vector<MatchPattern>& patterns) {
    for (const MatchPattern& pattern : patterns) {
        const char lead = pattern.ExtensionLead();
        if (lead == 0) {
            extensions_.clear();
            return;
        }
        std::string extension = pattern.Extension();
        for (char& c : extension) c = UpperAscii(c);
        extensions_.push_back(std::move(extension));
        // The same two characters MatchFileName lets through to the full test.
        leads_[static_cast<unsigned char>(lead)] = true;
        leads_[static_cast<unsigned char>(lead + ('a' - 'A'))] = true;
    }
}

bool MatchFileName(const MatchPattern& pattern, std::string_view name) {
    return MatchFileName(pattern, name, name.find('.'));
}

bool MatchFileNameAfterDot(const MatchPattern& pattern, std::string_view name, size_t firstDot) {
    if (!pattern.Extension().empty()) {
        bool decided = false;
        const bool matches = MatchExtension(pattern.Extension(), name, firstDot, &decided);
        if (decided) return matches;
    }
    return Match(pattern.Text(), pattern.IsAscii(), name);
}

bool MatchesAnyPatternOneByOne(const std::vector<MatchPattern>& patterns, std::string_view name,
                               size_t firstDot, std::string_view behindDot) {
    const size_t dotBehind = behindDot.empty() ? std::string_view::npos : behindDot.find('.');
    for (const MatchPattern& pattern : patterns) {
        if (MatchFileName(pattern, name, firstDot) ||
            (!behindDot.empty() && MatchFileName(pattern, behindDot, dotBehind)))
            return true;
    }
    return false;
}

}  // namespace tidora
