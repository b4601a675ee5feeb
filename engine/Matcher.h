// The program's own wildcard rules for "*", "?" and ".", which decide what is
// deleted. They are not the shell's nor the system's rules.
#pragma once

#include <string>
#include <string_view>

#include "engine/MessagePump.h"

namespace tidora {

// A list entry in canonical form: its last path component, trailing dots and
// spaces removed, and one "." appended when it has no extension.
std::string NormalizePattern(std::string_view entry);

// Compares a normalized pattern with a file name. Works on characters: UTF-8
// sequences count as one character, bytes that are not valid UTF-8 as one
// each; only ASCII letters are compared without regard to case. Lets
// messages run at every step when a pump is given.
bool MatchFileName(std::string_view pattern, std::string_view name, MessagePump* pump = nullptr);

// A normalized pattern with what the matcher needs to know of it worked out
// once, for a run that matches it against every file.
class MatchPattern {
public:
    explicit MatchPattern(std::string pattern);
    const std::string& Text() const { return text_; }
    bool IsAscii() const { return ascii_; }
    // For "*." followed by plain ASCII characters (no wildcard, no dot), as
    // in *.BAK: those characters, which the matcher compares at once instead
    // of step by step. Empty for every other pattern.
    const std::string& Extension() const { return extension_; }
    // The first character of Extension() in upper case; 0 when there is none.
    char ExtensionLead() const { return extensionLead_; }

private:
    std::string text_;
    bool ascii_ = true;
    std::string extension_;
    char extensionLead_ = 0;
};

bool MatchFileName(const MatchPattern& pattern, std::string_view name, MessagePump* pump = nullptr);
bool MatchFileNameAfterDot(const MatchPattern& pattern, std::string_view name, size_t firstDot,
                           MessagePump* pump);

// The same, for a caller that matches one name against several patterns and
// so looks for its first "." once: firstDot is name.find('.'). Most names of
// a tree fail a *.EXT pattern at the first character after their first dot
// (or have no character there): that is decided here, inline, in the three
// steps the rules take for it (the star, the dot, the character that differs).
inline bool MatchFileName(const MatchPattern& pattern, std::string_view name, size_t firstDot,
                          MessagePump* pump) {
    const char lead = pattern.ExtensionLead();
    if (lead != 0) {
        const size_t next = firstDot + 1;  // 0 when the name has no dot
        const bool noCharacter = firstDot == std::string_view::npos || next >= name.size();
        if (noCharacter || (name[next] != lead && name[next] != lead + ('a' - 'A'))) {
            if (pump != nullptr) pump->Run(3);
            return false;
        }
    }
    return MatchFileNameAfterDot(pattern, name, firstDot, pump);
}

// An entry that is empty or holds only spaces and tabs. It is no pattern: in
// canonical form it is "." and would match names such as ".x". The editor
// refuses it, loading and a run pass over it.
bool IsBlankEntry(std::string_view entry);

// An entry made of wildcards and dots only, with a star among them (*, *.*,
// ?*.*): it matches almost every file name, so the start dialog warns of it.
bool MatchesAlmostEverything(std::string_view entry);

}  // namespace tidora
