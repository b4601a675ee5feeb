// What "hidden" means for names. On Windows it is an attribute of its own, and
// a name beginning with "." is an ordinary one: such directories are never
// gone into. On Linux the leading dot is that attribute, so with hidden files
// included a dot-directory is walked like a hidden directory on Windows, and
// a dot-name matches a pattern that the name without its dot matches, as the
// hidden x.bak on Windows matches *.BAK.
#pragma once

#include <string_view>

namespace tidora {

#ifdef _WIN32
inline constexpr bool kHiddenByLeadingDot = false;
#else
inline constexpr bool kHiddenByLeadingDot = true;
#endif

// Whether the walk goes into a listed subdirectory of this name. "." and ".."
// never.
inline bool WalksInto(std::string_view name, bool includeHidden) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name[0] != '.') return true;
    return kHiddenByLeadingDot && includeHidden;
}

// The name a hidden file is also matched by: without its leading dot. Empty
// when there is none (no dot-name, hidden files not included, or Windows).
inline std::string_view NameBehindDot(std::string_view name, bool includeHidden) {
    if (!kHiddenByLeadingDot || !includeHidden || name.size() < 2 || name[0] != '.') return {};
    return name.substr(1);
}

}  // namespace tidora
