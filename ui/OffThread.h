// File-system calls the window needs an answer to, made on a thread of their
// own: a server that stopped answering then holds that thread, never the
// window's.
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace tidora {

namespace detail {

template <typename T>
struct OffThreadAnswer {
    std::mutex Mutex;
    std::condition_variable Done;
    std::optional<T> Result;
    bool Finished = false;

    bool Ready() {
        std::lock_guard<std::mutex> lock(Mutex);
        return Finished;
    }
};

// Starts work on a detached thread that leaves its answer in the returned
// object; nullptr when no thread is to be had. What the thread holds lives
// as long as it runs, also after everybody else has stopped waiting.
template <typename T, typename Work>
std::shared_ptr<OffThreadAnswer<T>> StartOffThread(Work work) {
    auto answer = std::make_shared<OffThreadAnswer<T>>();
    try {
        std::thread([answer, work = std::move(work)]() mutable {
            T result = work();
            std::lock_guard<std::mutex> lock(answer->Mutex);
            answer->Result.emplace(std::move(result));
            answer->Finished = true;
            answer->Done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return answer;
}

}  // namespace detail

// Runs work on a thread of its own and waits for its answer at most limit.
// Meanwhile the window's thread goes on painting and running its timers;
// the user's input waits until the answer is in, since the caller is in the
// middle of a handler. Empty when no answer came in time: the thread is left
// to end whenever its call returns, and what it answers then is dropped.
template <typename T, typename Work>
std::optional<T> AwaitOffThread(Work work, std::chrono::milliseconds limit) {
    const auto answer = detail::StartOffThread<T>(std::move(work));
    if (!answer) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    {
        // Nearly every answer comes at once: those need no event loop.
        constexpr std::chrono::milliseconds kQuickAnswer{10};
        std::unique_lock<std::mutex> lock(answer->Mutex);
        answer->Done.wait_for(lock, std::min(limit, kQuickAnswer),
                              [&] { return answer->Finished; });
    }
    if (!answer->Ready()) {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (answer->Ready() || std::chrono::steady_clock::now() >= deadline) loop.quit();
        });
        poll.start(5);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    std::lock_guard<std::mutex> lock(answer->Mutex);
    if (!answer->Finished) return std::nullopt;
    return std::move(answer->Result);
}

}  // namespace tidora
