// A call on a thread of its own, waited for with a deadline. For calls that
// may wait on a server that stopped answering: the caller waits no longer
// than it chose to, and the call's thread ends whenever the call returns.
//
// StartOffThread starts the call and hands back its answer; the caller waits
// for it (OffThreadAnswer::WaitFor, or its own way, as a window does with its
// event loop) and then takes it or gives it up (Take). WithTimeLimit does all
// of it in one call. No system code: the same on every system.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace tidora {

inline constexpr std::chrono::milliseconds kCallTimeLimit{1500};

// The answer of one call started by StartOffThread, shared by the caller and
// the call's thread: it lives as long as either of them holds it. Every
// member may be called from any thread.
template <typename T>
class OffThreadAnswer {
public:
    // late, when given, receives an answer that comes after the caller gave
    // up on it (to close a handle that nobody will use), on the call's thread.
    explicit OffThreadAnswer(std::function<void(T&)> late = nullptr) : late_(std::move(late)) {}

    // True once the call has returned.
    bool Ready() {
        std::lock_guard<std::mutex> lock(mutex_);
        return finished_;
    }

    // Waits until the call has returned, at most limit; true when it has.
    bool WaitFor(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return done_.wait_for(lock, limit, [this] { return finished_; });
    }

    // Waits until the call has returned, however long it takes.
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return finished_; });
    }

    // The answer once the call has returned. Before that the call is given
    // up: the result is empty, and what the call answers later goes to late.
    std::optional<T> Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!finished_) {
            givenUp_ = true;
            return std::nullopt;
        }
        return std::exchange(result_, std::nullopt);
    }

    // Called by the call's thread (or whoever runs the call), with what the
    // call returned.
    void Finish(T result) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (givenUp_) {
            std::function<void(T&)> late = std::move(late_);
            lock.unlock();
            if (late) late(result);
            return;
        }
        result_.emplace(std::move(result));
        finished_ = true;
        done_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    std::optional<T> result_;
    bool finished_ = false;
    bool givenUp_ = false;
    std::function<void(T&)> late_;
};

// Starts work (a callable returning T) on a detached thread; nullptr when no
// thread is to be had. What the thread holds lives as long as it runs, also
// after everybody else has stopped waiting: work must not refer to anything
// the caller frees.
template <typename T, typename Work>
std::shared_ptr<OffThreadAnswer<T>> StartOffThread(Work work,
                                                   std::function<void(T&)> late = nullptr) {
    auto answer = std::make_shared<OffThreadAnswer<T>>(std::move(late));
    try {
        std::thread([answer, work = std::move(work)]() mutable {
            answer->Finish(work());
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return answer;
}

// Runs work (a callable returning std::optional<T>) on a thread of its own
// and waits for it at most limit. A call that does not return in time is
// given up and the result is empty; so it is when no thread is to be had:
// better no answer than a hang.
template <typename T, typename Work>
std::optional<T> WithTimeLimit(Work work, std::chrono::milliseconds limit = kCallTimeLimit) {
    const auto answer = StartOffThread<std::optional<T>>(std::move(work));
    if (!answer) return std::nullopt;
    answer->WaitFor(limit);
    std::optional<std::optional<T>> result = answer->Take();
    if (!result) return std::nullopt;
    return std::move(*result);
}

}  // namespace tidora
