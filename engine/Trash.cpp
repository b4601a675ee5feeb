/*
 * Moves one matching file to the trash, and turns the list of moved files into text and back. A
 * successful move appends to the run's list, which threads share under its mutex.
 * SerializeTrashRecord writes such a list as a header line and one tab-separated line per file,
 * its texts percent-encoded; ParseTrashRecord checks the header, splits each line and decodes it
 * with the reverse function.
 */
#include "engine/Trash.h"

#include <charconv>

#include "engine/Disposal.h"
#include "engine/EngineState.h"

namespace tidora {

namespace {

constexpr std::string_view kRecordHeader = "Tidora undo record 1";

// Compared by ASCII range, so the result does not depend on the locale and bytes from 0x80 up are
// encoded. "%" is not in the set either, which lets decoding give back a name that contains one.
bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' ||
           c == ')';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The whole text must be a number that fits T: an empty field, trailing characters as in "12x", a
// leading space or an overflow give false.
template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

}  // namespace

int MoveMatchToTrash(TrashRun& run, const EngineState& state, const Directory& dir,
                     const DirectoryEntry& entry) {
    // The trash keeps the file as it is, protection included: a read-only
    // file goes only where a deletion would have cleared it, and keeps its
    // bit there, so that putting it back gives the same file.
    if ((entry.Attributes & faReadOnly) != 0 && !MayClearProtection(state, entry))
        return kErrorAccessDenied;
    if ((entry.Attributes & faDirectory) != 0) return kErrorAccessDenied;
    TrashedFile moved;
    const int outcome = run.Can.Move(dir, entry, moved);
    // The move has run outside this lock, which covers just the append. A failed move leaves the
    // list as it was.
    if (outcome == 0) {
        std::lock_guard<std::mutex> lock(run.Mutex);
        run.Moved.push_back(std::move(moved));
    }
    return outcome;
}

std::string PercentEncodePath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size());
    for (const char ch : path) {
        // Where plain char is signed, a byte such as 0xC3 would be negative without the cast, and
        // c >> 4 would index before kHex. With it the byte gives "%C3", and a space gives "%20".
        const auto c = static_cast<unsigned char>(ch);
        if (Unreserved(c) || c == '/') {
            encoded.push_back(ch);
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[c >> 4]);
            encoded.push_back(kHex[c & 0x0F]);
        }
    }
    return encoded;
}

std::string PercentDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%4" at its end, like "%zz" anywhere, is copied as
        // it stands. For "%2F", 2 * 16 + 15 is 47, the byte of "/".
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        decoded.push_back(text[i]);
    }
    return decoded;
}

// One line per file, its fields encoded so that no tab or line break of a
// name can split them.
std::string SerializeTrashRecord(const std::vector<TrashedFile>& files) {
    std::string text(kRecordHeader);
    text.push_back('\n');
    for (const TrashedFile& file : files) {
        text += PercentEncodePath(file.OriginalPath);
        text.push_back('\t');
        text += PercentEncodePath(file.Trash);
        text.push_back('\t');
        text += PercentEncodePath(file.Name);
        text += '\t' + std::to_string(file.Device) + '\t' + std::to_string(file.Id) + '\t' +
                std::to_string(file.Size) + '\t' + std::to_string(file.DirDevice) + '\t' +
                std::to_string(file.DirId) + '\n';
    }
    return text;
}

// The list is cleared first and filled line by line, so after false it may still hold the files
// read before the bad line.
bool ParseTrashRecord(std::string_view text, std::vector<TrashedFile>& files) {
    files.clear();
    size_t lineEnd = text.find('\n');
    if (lineEnd == std::string_view::npos || text.substr(0, lineEnd) != kRecordHeader) return false;
    text.remove_prefix(lineEnd + 1);
    while (!text.empty()) {
        lineEnd = text.find('\n');
        if (lineEnd == std::string_view::npos) return false;  // cut short
        std::string_view line = text.substr(0, lineEnd);
        text.remove_prefix(lineEnd + 1);
        // Six fields, or eight with the directory's identity.
        std::string_view fields[8];
        size_t count = 0;
        for (;;) {
            const size_t tab = line.find('\t');
            // Tested before the store, so a ninth field refuses the record instead of being
            // written past the array.
            if (count == 8) return false;
            fields[count++] = line.substr(0, tab);
            if (tab == std::string_view::npos) break;
            line.remove_prefix(tab + 1);
        }
        if (count != 6 && count != 8) return false;
        TrashedFile file;
        file.OriginalPath = PercentDecode(fields[0]);
        file.Trash = PercentDecode(fields[1]);
        file.Name = PercentDecode(fields[2]);
        if (file.OriginalPath.empty() || file.Name.empty() ||
            !ParseNumber(fields[3], file.Device) || !ParseNumber(fields[4], file.Id) ||
            !ParseNumber(fields[5], file.Size) ||
            (count == 8 &&
             (!ParseNumber(fields[6], file.DirDevice) || !ParseNumber(fields[7], file.DirId))))
            return false;
        files.push_back(std::move(file));
    }
    return true;
}

}  // namespace tidora
