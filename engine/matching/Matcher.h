// The program's own wildcard rules for "*", "?" and ".", which decide what is
// deleted. They are not the shell's nor the system's rules.
//
// Every function here is a pure function of its patterns and its name: it
// reads nothing else, changes nothing and may run on any thread. The walk
// lets messages run and checks for a cancel once per entry, never inside a
// match.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/matching/ByteScan.h"

namespace tidora {

// A list entry in canonical form: its last path component, trailing dots and
// spaces removed, and one "." appended when it has no extension.
std::string NormalizePattern(std::string_view entry);

// Compares a normalized pattern with a file name. Works on characters: UTF-8
// sequences count as one character, bytes that are not valid UTF-8 as one
// each; only ASCII letters are compared without regard to case.
bool MatchFileName(std::string_view pattern, std::string_view name);

// A normalized pattern with what the matcher needs to know of it worked out
// once, for a run that matches it against every file.
class MatchPattern {
public:
    explicit MatchPattern(std::string pattern);
    const std::string& Text() const { return text_; }
    bool IsAscii() const { return ascii_; }
    // For "*." followed by plain ASCII characters (no wildcard, no dot), as
    // in *.BAK: those characters, which the matcher compares at once with
    // those after the name's first dot instead of going through the rules.
    // Empty for every other pattern.
    const std::string& Extension() const { return extension_; }
    // The first character of Extension() in upper case; 0 when there is none.
    char ExtensionLead() const { return extensionLead_; }

private:
    std::string text_;
    bool ascii_ = true;
    std::string extension_;
    char extensionLead_ = 0;
};

bool MatchFileName(const MatchPattern& pattern, std::string_view name);
bool MatchFileNameAfterDot(const MatchPattern& pattern, std::string_view name, size_t firstDot);

// The same, for a caller that matches one name against several patterns and
// so looks for its first "." once: firstDot is name.find('.'). Most names of
// a tree fail a *.EXT pattern at the first character after their first dot
// (or have no character there): that is decided here, inline.
inline bool MatchFileName(const MatchPattern& pattern, std::string_view name, size_t firstDot) {
    const char lead = pattern.ExtensionLead();
    if (lead != 0) {
        const size_t next = firstDot + 1;  // 0 when the name has no dot
        const bool noCharacter = firstDot == std::string_view::npos || next >= name.size();
        if (noCharacter || (name[next] != lead && name[next] != lead + ('a' - 'A'))) return false;
    }
    return MatchFileNameAfterDot(pattern, name, firstDot);
}

// A character in upper case as the rules compare them: ASCII letters only.
template <typename C>
inline C UpperAscii(C c) {
    return (c >= 'a' && c <= 'z') ? static_cast<C>(c - ('a' - 'A')) : c;
}

// name.find('.'), eight bytes at a time: it runs for every file of a run.
inline size_t FirstDot(std::string_view name) {
    return FirstFlaggedByte(name, [](uint64_t word) { return BytesEqualTo(word, '.'); });
}

// The patterns of a run as a whole, worked out once per run. When every one
// is *.EXT, the rules above decide a name that does not begin with "." at
// its first dot alone: each pattern is the extension compared there. All of
// them are then tried in one pass over the name.
class PatternLeads {
public:
    static constexpr int kNoMatch = -1;
    static constexpr int kUndecided = -2;  // only the rules step by step can tell

    PatternLeads() = default;
    explicit PatternLeads(const std::vector<MatchPattern>& patterns);
    bool AllExtensions() const { return !extensions_.empty(); }

    // The index of the first pattern that matches name (firstDot is
    // name.find('.')), or kNoMatch. kUndecided when a pattern's verdict
    // needs the characters after the extension decoded.
    int FirstMatch(std::string_view name, size_t firstDot) const {
        const size_t next = firstDot + 1;  // 0 when the name has no dot
        const bool noCharacter = firstDot == std::string_view::npos || next >= name.size();
        // Every pattern is refused at the character after the dot.
        if (noCharacter || !leads_[static_cast<unsigned char>(name[next])]) return kNoMatch;
        const std::string_view after = name.substr(next);
        for (size_t i = 0; i < extensions_.size(); ++i) {
            const std::string_view extension = extensions_[i];
            size_t same = 0;
            while (same < extension.size() && same < after.size() &&
                   UpperAscii(after[same]) == extension[same])
                ++same;
            if (same < extension.size()) continue;
            const std::string_view rest = after.substr(same);
            if (rest.size() <= 1) return static_cast<int>(i);
            for (const char c : rest) {
                if (static_cast<unsigned char>(c) >= 0x80) return kUndecided;
            }
        }
        return kNoMatch;
    }

private:
    std::vector<std::string> extensions_;  // in upper case; empty unless every pattern is *.EXT
    std::array<bool, 256> leads_{};        // the characters an extension may begin with
};

// Whether name matches a pattern of a run's list (leads worked out from the
// same list). behindDot, when not empty, is another form of the name that
// matches as well: a hidden name without its leading dot (NameBehindDot).
bool MatchesAnyPatternOneByOne(const std::vector<MatchPattern>& patterns, std::string_view name,
                               size_t firstDot, std::string_view behindDot);
inline bool MatchesAnyPattern(const std::vector<MatchPattern>& patterns, const PatternLeads& leads,
                              std::string_view name, std::string_view behindDot) {
    // Every pattern of a run begins where the name's first dot is: it is
    // looked for once, not once per pattern.
    const size_t dot = FirstDot(name);
    // The form behind the dot is matched pattern by pattern.
    if (leads.AllExtensions() && behindDot.empty()) {
        const int first = leads.FirstMatch(name, dot);
        if (first != PatternLeads::kUndecided) return first != PatternLeads::kNoMatch;
    }
    return MatchesAnyPatternOneByOne(patterns, name, dot, behindDot);
}

// An entry that is empty or holds only spaces and tabs. It is no pattern: in
// canonical form it is "." and would match names such as ".x". The editor
// refuses it, loading and a run pass over it.
bool IsBlankEntry(std::string_view entry);

// An entry made of wildcards and dots only, with a star among them (*, *.*,
// ?*.*): it matches almost every file name, so the start dialog warns of it.
bool MatchesAlmostEverything(std::string_view entry);

}  // namespace tidora
