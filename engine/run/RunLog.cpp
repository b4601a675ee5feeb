#include "engine/run/RunLog.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace tidora {

namespace {

// 4 MiB of text per block: a million lines make a few dozen blocks.
constexpr size_t kBlockBytes = size_t{1} << 22;
// Offsets in a block are 32 bits; no log line comes near this.
constexpr size_t kLongestLine = std::numeric_limits<uint32_t>::max();

void NoteChange(RunLog::Changes& pending, size_t index) {
    pending.FirstChanged = std::min(pending.FirstChanged, index);
}

std::string_view Bounded(std::string_view text) {
    return text.substr(0, kLongestLine);
}

// Makes room for one more element, growing as push_back would, so that the
// push_back that follows cannot fail for want of memory.
template <class Vector>
void RoomForOneMore(Vector& vector) {
    if (vector.size() == vector.capacity())
        vector.reserve(std::max<size_t>(16, vector.capacity() * 2));
}

}  // namespace

size_t RunLog::BlockOf(size_t index) const {
    // Nearly always the last line, in the last block.
    if (index >= firstLines_.back()) return firstLines_.size() - 1;
    const auto after = std::upper_bound(firstLines_.begin(), firstLines_.end(), index);
    return static_cast<size_t>(after - firstLines_.begin()) - 1;
}

size_t RunLog::BeginOf(size_t index) const {
    return index == firstLines_[BlockOf(index)] ? 0 : ends_[index - 1];
}

size_t RunLog::BlockWithRoom(size_t bytes, size_t firstLine) {
    if (blocks_.empty() || blocks_.back().size() + bytes > blocks_.back().capacity()) {
        // Everything that can fail for want of memory comes first: a log
        // that could not grow is left as it was.
        std::string block;
        block.reserve(std::max(kBlockBytes, bytes));
        RoomForOneMore(blocks_);
        RoomForOneMore(firstLines_);
        blocks_.push_back(std::move(block));
        firstLines_.push_back(firstLine);
    }
    return blocks_.size() - 1;
}

std::string_view RunLog::Line(size_t index) const {
    if (index >= ends_.size()) return {};
    const size_t begin = BeginOf(index);
    return std::string_view(blocks_[BlockOf(index)]).substr(begin, ends_[index] - begin);
}

void RunLog::SetLine(size_t index, std::string_view text) {
    text = Bounded(text);
    if (index >= ends_.size()) {
        // Lines between the end and index come into being empty, as in a text control.
        if (ends_.size() < index) {
            const size_t block = BlockWithRoom(0, ends_.size());
            const auto end = static_cast<uint32_t>(blocks_[block].size());
            ends_.resize(index, end);
        }
        Append(text);
        return;
    }
    NoteChange(pending_, index);
    const size_t block = BlockOf(index);
    const size_t begin = BeginOf(index);
    const size_t end = ends_[index];
    std::string& data = blocks_[block];
    if (index + 1 == ends_.size()) {
        // The run replaces its last line on every match: no shifting needed.
        // The last line always lies in the last block.
        if (begin == 0 || begin + text.size() <= data.capacity()) {
            data.resize(begin);
            data.append(text);
            ends_[index] = static_cast<uint32_t>(data.size());
        } else {
            // The new block first: the old text stays until it is in place.
            const size_t fresh = BlockWithRoom(text.size(), index);
            blocks_[block].resize(begin);
            blocks_[fresh].append(text);
            ends_[index] = static_cast<uint32_t>(blocks_[fresh].size());
        }
        return;
    }
    data.replace(begin, end - begin, text);
    const size_t blockEnd = block + 1 < firstLines_.size() ? firstLines_[block + 1] : ends_.size();
    const ptrdiff_t delta =
        static_cast<ptrdiff_t>(text.size()) - static_cast<ptrdiff_t>(end - begin);
    for (size_t i = index; i < blockEnd; ++i) {
        ends_[i] = static_cast<uint32_t>(static_cast<ptrdiff_t>(ends_[i]) + delta);
    }
}

void RunLog::Append(std::string_view text) {
    text = Bounded(text);
    NoteChange(pending_, ends_.size());
    RoomForOneMore(ends_);
    const size_t block = BlockWithRoom(text.size(), ends_.size());
    blocks_[block].append(text);
    ends_.push_back(static_cast<uint32_t>(blocks_[block].size()));
}

void RunLog::SetLineAndAppend(size_t index, std::string_view text, std::string_view next) {
    text = Bounded(text);
    next = Bounded(next);
    if (index + 1 == ends_.size()) {
        // The last line lies in the last block; with room there for both,
        // the block is written once.
        const size_t block = blocks_.size() - 1;
        const size_t begin = index == firstLines_[block] ? 0 : ends_[index - 1];
        std::string& data = blocks_[block];
        if (begin + text.size() + next.size() <= data.capacity()) {
            RoomForOneMore(ends_);
            NoteChange(pending_, index);
            data.resize(begin);
            data.append(text);
            ends_[index] = static_cast<uint32_t>(data.size());
            data.append(next);
            ends_.push_back(static_cast<uint32_t>(data.size()));
            return;
        }
    }
    SetLine(index, text);
    Append(next);
}

void RunLog::Clear() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    firstLines_.clear();
    firstLines_.shrink_to_fit();
    ends_.clear();
    ends_.shrink_to_fit();
    pending_.Cleared = true;
    pending_.FirstChanged = 0;
}

RunLog::Changes RunLog::TakeChanges() {
    Changes taken = pending_;
    pending_ = Changes{};
    return taken;
}

size_t RunLog::MemoryBytes() const {
    size_t bytes = ends_.capacity() * sizeof(uint32_t) + firstLines_.capacity() * sizeof(size_t) +
                   blocks_.capacity() * sizeof(std::string);
    for (const std::string& block : blocks_) bytes += block.capacity();
    return bytes;
}

}  // namespace tidora
