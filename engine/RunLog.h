// The lines of the run log. Held in one character buffer with an offset per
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
    void Clear();

    // For the one view of the log: the lowest line index that was replaced,
    // appended or removed since the last call (npos when nothing changed),
    // and whether the log was cleared meanwhile. Cheap, asked once per repaint.
    struct Changes {
        size_t FirstChanged = std::string_view::npos;
        bool Cleared = false;
    };
    Changes TakeChanges();

    size_t MemoryBytes() const { return text_.capacity() + ends_.capacity() * sizeof(size_t); }

private:
    std::string text_;
    std::vector<size_t> ends_;  // end offset of each line in text_
    Changes pending_;
};

}  // namespace tidora
