#include "engine/win32/Win32Text.h"

#include "engine/win32/Win32Api.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tidora::win32 {

namespace {

// The code point of the UTF-8 sequence at bytes[i] and its length; an
// invalid or cut sequence is U+FFFD of length 1. Surrogates are taken as
// they are: they come from Narrow.
uint32_t DecodeAt(const unsigned char* bytes, size_t size, size_t i, size_t& length) {
    const unsigned char lead = bytes[i];
    length = 1;
    if (lead < 0x80) return lead;
    // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong forms, and
    // leads above 0xF4 would pass 0x10FFFF.
    if (lead < 0xC2 || lead > 0xF4) return 0xFFFD;
    const size_t want = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (i + want > size) return 0xFFFD;
    // Keeps the payload bits of the lead: the mask is 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes.
    uint32_t value = lead & (0x7F >> want);
    bool valid = true;
    for (size_t k = 1; k < want; ++k) {
        if ((bytes[i + k] & 0xC0) != 0x80) valid = false;
        value = (value << 6) | (bytes[i + k] & 0x3F);
    }
    // Indexed by sequence length, this rejects overlong forms: E0 80 AF decodes to 0x2F, below
    // 0x800. On rejection length is still 1, so Widen resumes at the very next byte.
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!valid || value < smallest[want] || value > 0x10FFFF) return 0xFFFD;
    length = want;
    return value;
}

void AppendUtf16(std::wstring& text, uint32_t code) {
    if (code < 0x10000) {
        text.push_back(static_cast<wchar_t>(code));
        return;
    }
    // For example 0x1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
    code -= 0x10000;
    text.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
    text.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
}

}  // namespace

std::wstring Widen(std::string_view text) {
    std::wstring result;
    result.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t length = 1;
    for (size_t i = 0; i < text.size(); i += length)
        AppendUtf16(result, DecodeAt(bytes, text.size(), i, length));
    return result;
}

std::string Narrow(std::wstring_view text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t code = static_cast<uint16_t>(text[i]);
        // A surrogate without its partner keeps its own value and takes the three-byte branch
        // below.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size()) {
            const uint32_t low = static_cast<uint16_t>(text[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (code < 0x80) {
            result.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            result.push_back(static_cast<char>(0xC0 | (code >> 6)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            result.push_back(static_cast<char>(0xE0 | (code >> 12)));
            result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xF0 | (code >> 18)));
            result.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return result;
}

namespace {

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool IsDriveLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// The system's full form of a base it knows (the current directory, or the
// current directory of one drive for "C:"); empty when it has none.
std::wstring SystemFullPath(const std::wstring& base) {
    const DWORD needed = GetFullPathNameW(base.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return {};
    std::wstring full(needed, L'\0');
    const DWORD written = GetFullPathNameW(base.c_str(), needed, full.data(), nullptr);
    if (written == 0 || written >= needed) return {};
    full.resize(written);
    return full;
}

// The path made absolute by putting a relative one after its base, as text:
// "C:\..." or "\\server\share\...", empty when there is no base.
std::wstring Absolute(const std::wstring& wide) {
    const bool drive = wide.size() >= 2 && wide[1] == L':' && IsDriveLetter(wide[0]);
    if (drive && wide.size() >= 3 && IsSeparator(wide[2])) return wide;
    if (wide.size() >= 2 && IsSeparator(wide[0]) && IsSeparator(wide[1])) return wide;
    if (drive) {
        // "C:name": after that drive's current directory.
        const std::wstring base = SystemFullPath(wide.substr(0, 2));
        return base.empty() ? base : base + L"\\" + wide.substr(2);
    }
    const std::wstring current = SystemFullPath(L".");
    if (current.empty()) return current;
    if (!IsSeparator(wide[0])) return current + L"\\" + wide;
    // "\name": from the root of the current directory's drive or share.
    if (current.size() >= 2 && current[1] == L':') return current.substr(0, 2) + wide;
    size_t share = current.find_first_of(L"\\/", 2);
    if (share != std::wstring::npos) share = current.find_first_of(L"\\/", share + 1);
    return current.substr(0, share) + wide;
}

}  // namespace

std::wstring LongPathForm(const std::string& path) {
    std::wstring wide = Widen(path);
    if (wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0) return wide;
    if (wide.empty()) return wide;
    const std::wstring full = Absolute(wide);
    if (full.empty()) return wide;
    // The root: "C:" or "UNC\server\share"; the names after it one by one.
    std::wstring result = L"\\\\?\\";
    size_t pos = 0;
    if (full[1] == L':') {
        result += full.substr(0, 2);
        pos = 2;
    } else {
        result += L"UNC";
        pos = 2;
        for (int part = 0; part < 2 && pos < full.size(); ++part) {
            const size_t end = std::min(full.find_first_of(L"\\/", pos), full.size());
            result += L"\\" + full.substr(pos, end - pos);
            pos = end + 1;
        }
    }
    const size_t rootLength = result.size();
    while (pos < full.size()) {
        size_t end = full.find_first_of(L"\\/", pos);
        if (end == std::wstring::npos) end = full.size();
        const std::wstring_view name(full.data() + pos, end - pos);
        pos = end + 1;
        if (name.empty() || name == L".") continue;
        if (name == L"..") {
            const size_t last = result.find_last_of(L'\\');
            if (last >= rootLength) result.resize(last);
            continue;
        }
        result += L'\\';
        result += name;
    }
    // A drive's or a share's root is its directory only with the separator.
    if (result.size() == rootLength) result += L'\\';
    return result;
}

bool Win32PathsCarry(std::wstring_view name) {
    if (name.empty() || name.back() == L'.' || name.back() == L' ') return false;
    for (const wchar_t c : name) {
        if (c < 32 || std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos)
            return false;
    }
    // A device name, whatever follows its first dot, and with blanks before it.
    std::wstring base(name.substr(0, name.find(L'.')));
    while (!base.empty() && base.back() == L' ') base.pop_back();
    for (wchar_t& c : base) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL" || base == L"CONIN$" ||
        base == L"CONOUT$") {
        return false;
    }
    // COM1 to COM9 and LPT1 to LPT9, the superscript digits ¹ ² ³ included.
    if (base.size() == 4 && (base.rfind(L"COM", 0) == 0 || base.rfind(L"LPT", 0) == 0)) {
        const wchar_t digit = base[3];
        if ((digit >= L'1' && digit <= L'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3)
            return false;
    }
    return true;
}

bool Win32PathsCarryAll(std::wstring_view longPath) {
    size_t pos = 0;
    if (longPath.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        // After "\\?\UNC\server\share".
        pos = longPath.find(L'\\', 8);
        pos = pos == std::wstring_view::npos ? pos : longPath.find(L'\\', pos + 1);
    } else if (longPath.rfind(L"\\\\?\\", 0) == 0) {
        pos = longPath.find(L'\\', 4);
    } else {
        return false;
    }
    while (pos != std::wstring_view::npos && pos + 1 < longPath.size()) {
        const size_t end = longPath.find(L'\\', pos + 1);
        const size_t stop = end == std::wstring_view::npos ? longPath.size() : end;
        if (!Win32PathsCarry(longPath.substr(pos + 1, stop - pos - 1))) return false;
        pos = end;
    }
    return true;
}

FileIdentity IdentityFrom(uint64_t volume, const unsigned char (&id)[16]) {
    uint64_t low = 0;
    uint64_t high = 0;
    std::memcpy(&low, id, 8);
    std::memcpy(&high, id + 8, 8);
    if (low == ~uint64_t{0} && high == ~uint64_t{0}) return {volume, 0};
    // An odd multiplier and a right shift by half: each step can be undone.
    uint64_t mixed = high * 0x9E3779B97F4A7C15ull;
    mixed ^= mixed >> 32;
    return {volume ^ mixed, low};
}

bool IsRemotePath(const std::wstring& longPath) {
    if (longPath.rfind(L"\\\\?\\UNC\\", 0) == 0) return true;
    // Seven characters is the shortest drive root, \\?\C:\, with the letter at index 4.
    if (longPath.size() < 7 || longPath.rfind(L"\\\\?\\", 0) != 0 || longPath[5] != L':') {
        return false;
    }
    const wchar_t root[] = {longPath[4], L':', L'\\', L'\0'};
    return GetDriveTypeW(root) == DRIVE_REMOTE;
}

void ExposePlaceholders() {
    static const bool done = [] {
        using SetMode = CHAR(NTAPI*)(CHAR);
        constexpr CHAR kExposePlaceholders = 2;  // PHCM_EXPOSE_PLACEHOLDERS
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        if (ntdll == nullptr) return false;
        // Through the generic function type, which converts to any other.
        const auto set = reinterpret_cast<SetMode>(reinterpret_cast<void (*)()>(
            GetProcAddress(ntdll, "RtlSetProcessPlaceholderCompatibilityMode")));
        if (set == nullptr) return false;
        set(kExposePlaceholders);
        return true;
    }();
    static_cast<void>(done);
}

int ShellErrorCode(int result) {
    switch (result) {
        case 0x74:  // DE_ROOTDIR
        case 0x78:  // DE_ACCESSDENIEDSRC
            return ERROR_ACCESS_DENIED;
        case 0x75:  // DE_OPCANCELLED
            return ERROR_CANCELLED;
        case 0x7C:  // DE_INVALIDFILES
            return ERROR_FILE_NOT_FOUND;
        case 0x402:  // "an unknown error", most often a path that is not there
            return ERROR_PATH_NOT_FOUND;
        case 0x79:  // DE_PATHTOODEEP
        case 0x81:  // DE_FILENAMETOOLONG
        case 0xB7:  // DE_ERROR_MAX: MAX_PATH exceeded
            return ERROR_FILENAME_EXCED_RANGE;
        case 0x85:  // DE_FILE_TOO_LARGE
            return ERROR_FILE_TOO_LARGE;
        case 0x82:  // DE_DEST_IS_CDROM, DE_DEST_IS_DVD, DE_DEST_IS_CDRECORD
        case 0x83:
        case 0x84:
        case 0x86:  // DE_SRC_IS_CDROM, DE_SRC_IS_DVD, DE_SRC_IS_CDRECORD
        case 0x87:
        case 0x88:
            return ERROR_WRITE_PROTECT;
        case 0x71:  // DE_SAMEFILE, and the codes of copies and moves
        case 0x72:
        case 0x73:
        case 0x76:
        case 0x7A:
        case 0x7D:
        case 0x7E:
        case 0x80:
            return ERROR_INVALID_PARAMETER;
        default:
            // ERRORONDEST and its combinations: something failed at the destination.
            return result >= 0x10000 ? ERROR_GEN_FAILURE : result;
    }
}

bool RunningUnderWine() {
    // Looked up on the first call only; later calls reuse the answer.
    static const bool wine = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

}  // namespace tidora::win32
