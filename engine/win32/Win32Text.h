// Names are UTF-8 inside the program and UTF-16 at the Windows API. The
// conversion is lossless both ways: a name holding an unpaired surrogate
// (legal on NTFS) travels as the three-byte form of that surrogate, so that
// such a file can still be listed, shown and deleted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tidora::win32 {

std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// The \\?\ form of a path, so that no length limit applies and every name
// in it is the exact name it is: a relative path is taken from the current
// directory (of its drive), "/" separators become "\", doubled separators
// go, and "." and ".." components are resolved as text. Nothing else is
// changed: "keep." stays "keep." (a Win32 path would name "keep"), and
// "CON.BAK" is a file of that name, not the console.
std::wstring LongPathForm(const std::string& path);

// Whether a Win32 path (one without the \\?\ prefix, as the shell takes
// them) names this one name component as it is. It does not for a name
// ending in a dot or a space (Win32 strips them), a device name such as
// "CON" or "LPT1.TXT", or a name holding a wildcard, a quote, "<", ">", "|"
// or a control character.
bool Win32PathsCarry(std::wstring_view name);
// The same for every name after the root of a path in the \\?\ form.
bool Win32PathsCarryAll(std::wstring_view longPath);

// A file's identity as the engine compares it, from its volume's serial and
// its 128-bit file ID: Id is the ID's lower half, Device the serial with the
// upper half mixed in by a bijection that keeps 0 as 0. The pair keeps all
// 128 bits (two IDs of one volume are alike only when they are), and an
// NTFS ID, whose upper half is 0, keeps the serial as its device. Id 0 (the
// ID of all ones is "none") means that the file system gave no ID.
struct FileIdentity {
    uint64_t Device = 0;
    uint64_t Id = 0;
};
FileIdentity IdentityFrom(uint64_t volume, const unsigned char (&id)[16]);

// Whether a path in that form lies on a network drive or share, where any
// call may wait on a server.
bool IsRemotePath(const std::wstring& longPath);

// Has the system show cloud placeholders to this process as the reparse
// points they are (PHCM_EXPOSE_PLACEHOLDERS), where it disguises them as
// plain files and folders by default; nothing where the call is missing.
// Once per process; any later call does nothing.
void ExposePlaceholders();

// The system error code for what SHFileOperationW returned: its own DE_*
// codes (0x71 to 0x88, 0xB7, 0x402, 0x10000 and above) translated, any
// other value already a system error code.
int ShellErrorCode(int result);

// Whether the system is Wine, whose calls differ from Windows' in places.
bool RunningUnderWine();

}  // namespace tidora::win32
