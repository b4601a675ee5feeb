// Scans of short texts (file names) eight bytes at a time, for the tests
// that run for every entry or every match of a run.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tidora {

inline constexpr uint64_t kEveryByte = 0x0101010101010101ULL;
inline constexpr uint64_t kEveryHighBit = 0x8080808080808080ULL;

// The bytes of word equal to c, as their high bits. The lowest one is
// always exact; above a true one a byte may be flagged falsely.
inline uint64_t BytesEqualTo(uint64_t word, unsigned char c) {
    const uint64_t x = word ^ (kEveryByte * c);
    return (x - kEveryByte) & ~x & kEveryHighBit;
}

// The position of the first byte of text that flags (a function of a word
// giving its bytes' high bits, as BytesEqualTo does) marks, or npos.
template <typename Flags>
size_t FirstFlaggedByte(std::string_view text, Flags flags) {
    const size_t size = text.size();
    if constexpr (std::endian::native != std::endian::little) {
        for (size_t i = 0; i < size; ++i) {
            if (flags(uint64_t{static_cast<unsigned char>(text[i])}) & 0x80) return i;
        }
        return std::string_view::npos;
    }
    if (size < 8) {
        // Padded with zeros, which only the bytes above the text see.
        uint64_t word = 0;
        if (size != 0) std::memcpy(&word, text.data(), size);
        const uint64_t found = flags(word) & ((uint64_t{1} << (8 * size)) - 1);
        return found != 0 ? static_cast<size_t>(std::countr_zero(found) / 8)
                          : std::string_view::npos;
    }
    // The last word overlaps the one before it: the bytes read twice were
    // unmarked the first time.
    for (size_t i = 0;; i += 8) {
        const size_t at = i + 8 <= size ? i : size - 8;
        uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        const uint64_t found = flags(word);
        if (found != 0) return at + static_cast<size_t>(std::countr_zero(found) / 8);
        if (at + 8 == size) return std::string_view::npos;
    }
}

}  // namespace tidora
