// Names are UTF-8 inside the program and UTF-16 at the Windows API. The
// conversion is lossless both ways: a name holding an unpaired surrogate
// (legal on NTFS) travels as the three-byte form of that surrogate, so that
// such a file can still be listed, shown and deleted.
#pragma once

#include <string>
#include <string_view>

namespace tidora::win32 {

std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// The \\?\ form of a path, so that no length limit applies: relative
// paths, "/" separators, doubled separators and "." or ".." components are
// resolved first, as the \\?\ form takes every character literally.
std::wstring LongPathForm(const std::string& path);

// Whether a path in that form lies on a network drive or share, where any
// call may wait on a server.
bool IsRemotePath(const std::wstring& longPath);

// Whether the system is Wine, whose calls differ from Windows' in places.
bool RunningUnderWine();

}  // namespace tidora::win32
