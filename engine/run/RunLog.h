// The lines of the run log. Held in a few large character blocks with an offset per
// line, so that a log of a million lines stays small; the window shows it
// through a list model that reads the lines from here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tidora {

class RunLog {
public:
    size_t Count() const { return ends_.size(); }
    std::string_view Line(size_t index) const;

    // Replaces the line at index, creating it when index == Count().
    void SetLine(size_t index, std::string_view text);
    void Append(std::string_view text);
    // SetLine(index, text), then Append(next): a run's line for each match,
    // where index is nearly always the last line.
    void SetLineAndAppend(size_t index, std::string_view text, std::string_view next);
    void Clear();

    // For the one view of the log: the lowest line index that was replaced,
    // appended or removed since the last call (npos when nothing changed),
    // and whether the log was cleared meanwhile. Cheap, asked once per repaint.
    struct Changes {
        size_t FirstChanged = std::string_view::npos;
        bool Cleared = false;
    };
    Changes TakeChanges();

    size_t MemoryBytes() const;

private:
    // The text is kept in blocks that are never moved once written, so that
    // a long log grows without copying what it already holds (copying a
    // hundred megabytes would hold up the window for a noticeable moment).
    // A line never spans two blocks.
    std::vector<std::string> blocks_;
    std::vector<size_t> firstLines_;  // per block: the index of its first line
    // Per line: its end offset in its block (a block holds 4 MiB, or one longer line).
    std::vector<uint32_t> ends_;
    Changes pending_;

    size_t BlockOf(size_t index) const;
    size_t BeginOf(size_t index) const;
    // The last block, with room for bytes more; a new one, beginning with
    // line firstLine, when it has none.
    size_t BlockWithRoom(size_t bytes, size_t firstLine);
};

}  // namespace tidora
