/*
 * Text crosses between the program's UTF-8 and the UTF-16 of Windows here, and paths are prepared
 * for and classified by the system. Widen decodes one sequence at a time and re-encodes it, and
 * Narrow does the reverse. LongPathForm widens a path before resolving it, and IsRemotePath reads
 * the prefix and drive letter at the positions LongPathForm puts them.
 */
#include "engine/win32/Win32Text.h"

#include "engine/win32/Win32Api.h"

#include <cstdint>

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

std::wstring LongPathForm(const std::string& path) {
    std::wstring wide = Widen(path);
    if (wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0) return wide;
    if (wide.empty()) return wide;
    // With no buffer the call returns the size including the terminator; on success the second
    // returns the length without it. A result of needed or more means the path no longer fits, and
    // the unresolved form is returned.
    DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return wide;
    std::wstring full(needed, L'\0');
    DWORD written = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (written == 0 || written >= needed) return wide;
    full.resize(written);
    // \\server\share becomes \\?\UNC\server\share.
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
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

bool RunningUnderWine() {
    // Looked up on the first call only; later calls reuse the answer.
    static const bool wine = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

}  // namespace tidora::win32
