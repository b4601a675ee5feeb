// File-system calls the window needs an answer to, made on a thread of their
// own: a server that stopped answering then holds that thread, never the
// window's.
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "engine/TimeLimit.h"

namespace tidora {

// Runs work on a thread of its own and waits for its answer at most limit.
// Meanwhile the window's thread goes on painting and running its timers;
// the user's input waits until the answer is in, since the caller is in the
// middle of a handler. Empty when no answer came in time: the thread is left
// to end whenever its call returns, and what it answers then is dropped.
template <typename T, typename Work>
std::optional<T> AwaitOffThread(Work work, std::chrono::milliseconds limit) {
    const auto answer = StartOffThread<T>(std::move(work));
    if (!answer) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Nearly every answer comes at once: those need no event loop.
    constexpr std::chrono::milliseconds kQuickAnswer{10};
    if (!answer->WaitFor(std::min(limit, kQuickAnswer))) {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (answer->Ready() || std::chrono::steady_clock::now() >= deadline) loop.quit();
        });
        poll.start(5);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return answer->Take();
}

}  // namespace tidora
