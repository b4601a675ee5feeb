/*
 * Stores log lines as text packed end to end in large blocks, with one 64-bit word per line
 * holding its block number and end offset. A line's start is not stored but read off the line
 * before it, so a line never spans two blocks and the ends within a block never decrease. Edits
 * record the lowest index they touch until TakeChanges collects it.
 */
#include "engine/RunLog.h"

#include <algorithm>
#include <cstddef>

namespace tidora {

namespace {

// 4 MiB of text per block: a million lines make a few dozen blocks.
constexpr size_t kBlockBytes = size_t{1} << 22;
constexpr int kOffsetBits = 40;
constexpr uint64_t kOffsetMask = (uint64_t{1} << kOffsetBits) - 1;

// Block 1, end 5 becomes (1 << 40) | 5. An end must stay below 2^40, or it would spill into the
// block number.
uint64_t Pack(size_t block, size_t end) {
    return (static_cast<uint64_t>(block) << kOffsetBits) | static_cast<uint64_t>(end);
}

void NoteChange(RunLog::Changes& pending, size_t index) {
    pending.FirstChanged = std::min(pending.FirstChanged, index);
}

}  // namespace

size_t RunLog::BlockOf(size_t index) const {
    return static_cast<size_t>(ends_[index] >> kOffsetBits);
}

size_t RunLog::EndOf(size_t index) const {
    return static_cast<size_t>(ends_[index] & kOffsetMask);
}

// The first line of a block starts at 0, whatever the end of the line before.
size_t RunLog::BeginOf(size_t index) const {
    if (index == 0 || BlockOf(index - 1) != BlockOf(index)) return 0;
    return EndOf(index - 1);
}

// Reserving up front lets appends fill a block without moving its text. A line longer than
// kBlockBytes gets a block of its own size.
size_t RunLog::BlockWithRoom(size_t bytes) {
    if (blocks_.empty() || blocks_.back().size() + bytes > blocks_.back().capacity()) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(kBlockBytes, bytes));
    }
    return blocks_.size() - 1;
}

// The view points into the block, so a later change to the log can invalidate it.
std::string_view RunLog::Line(size_t index) const {
    if (index >= ends_.size()) return {};
    const size_t begin = BeginOf(index);
    return std::string_view(blocks_[BlockOf(index)]).substr(begin, EndOf(index) - begin);
}

void RunLog::SetLine(size_t index, std::string_view text) {
    if (index >= ends_.size()) {
        // Lines between the end and index come into being empty, as in a text control.
        if (ends_.size() < index) {
            const size_t block = BlockWithRoom(0);
            while (ends_.size() < index) ends_.push_back(Pack(block, blocks_[block].size()));
        }
        Append(text);
        return;
    }
    NoteChange(pending_, index);
    const size_t block = BlockOf(index);
    const size_t begin = BeginOf(index);
    const size_t end = EndOf(index);
    std::string& data = blocks_[block];
    if (index + 1 == ends_.size()) {
        // The run replaces its last line on every match: no shifting needed.
        // The last line always lies in the last block.
        data.resize(begin);
        // With begin 0 no other text shares the block, so it may grow in place.
        if (begin == 0 || begin + text.size() <= data.capacity()) {
            data.append(text);
            ends_[index] = Pack(block, data.size());
        } else {
            const size_t fresh = BlockWithRoom(text.size());
            blocks_[fresh].append(text);
            ends_[index] = Pack(fresh, blocks_[fresh].size());
        }
        return;
    }
    // With lines "ab", "cde", "f" (ends 2, 5, 6), replacing "cde" by "x" gives delta -2 and ends
    // 2, 3, 4. Later blocks keep their offsets.
    data.replace(begin, end - begin, text);
    const ptrdiff_t delta =
        static_cast<ptrdiff_t>(text.size()) - static_cast<ptrdiff_t>(end - begin);
    for (size_t i = index; i < ends_.size() && BlockOf(i) == block; ++i) {
        ends_[i] = Pack(block, static_cast<size_t>(static_cast<ptrdiff_t>(EndOf(i)) + delta));
    }
}

void RunLog::Append(std::string_view text) {
    NoteChange(pending_, ends_.size());
    const size_t block = BlockWithRoom(text.size());
    blocks_[block].append(text);
    ends_.push_back(Pack(block, blocks_[block].size()));
}

void RunLog::Clear() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    ends_.clear();
    ends_.shrink_to_fit();
    pending_.Cleared = true;
    pending_.FirstChanged = 0;
}

// Collecting also resets, so a second call in a row reports npos.
RunLog::Changes RunLog::TakeChanges() {
    Changes taken = pending_;
    pending_ = Changes{};
    return taken;
}

size_t RunLog::MemoryBytes() const {
    size_t bytes = ends_.capacity() * sizeof(uint64_t) + blocks_.capacity() * sizeof(std::string);
    for (const std::string& block : blocks_) bytes += block.capacity();
    return bytes;
}

}  // namespace tidora
