#include "engine/RunLog.h"

#include <algorithm>
#include <cstddef>

namespace tidora {

namespace {

void NoteChange(RunLog::Changes& pending, size_t index) {
    pending.FirstChanged = std::min(pending.FirstChanged, index);
}

}  // namespace

std::string_view RunLog::Line(size_t index) const {
    if (index >= ends_.size()) return {};
    size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_).substr(begin, ends_[index] - begin);
}

void RunLog::SetLine(size_t index, std::string_view text) {
    if (index >= ends_.size()) {
        // Lines between the end and index come into being empty, as in a text control.
        while (ends_.size() < index) ends_.push_back(text_.size());
        Append(text);
        return;
    }
    NoteChange(pending_, index);
    size_t begin = index == 0 ? 0 : ends_[index - 1];
    size_t end = ends_[index];
    if (index + 1 == ends_.size()) {
        // The run replaces its last line on every match: no shifting needed.
        text_.resize(begin);
        text_.append(text);
        ends_[index] = text_.size();
        return;
    }
    text_.replace(begin, end - begin, text);
    const ptrdiff_t delta =
        static_cast<ptrdiff_t>(text.size()) - static_cast<ptrdiff_t>(end - begin);
    for (size_t i = index; i < ends_.size(); ++i) {
        ends_[i] = static_cast<size_t>(static_cast<ptrdiff_t>(ends_[i]) + delta);
    }
}

void RunLog::Append(std::string_view text) {
    NoteChange(pending_, ends_.size());
    text_.append(text);
    ends_.push_back(text_.size());
}

void RunLog::Clear() {
    text_.clear();
    text_.shrink_to_fit();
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

}  // namespace tidora
