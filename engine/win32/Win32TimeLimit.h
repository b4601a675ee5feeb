// Calls that may wait on a dead server, made with a time limit, on Windows.
// The call runs as the portable StartOffThread runs it (engine/TimeLimit.h);
// unlike WithTimeLimit, a call that does not return in time is not only
// given up but cancelled (CancelSynchronousIo), so that its thread ends then
// and there instead of whenever the server's time-out comes: threads of
// calls given up do not pile up on a server that is gone.
#pragma once

#include "engine/win32/Win32Api.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "engine/TimeLimit.h"

namespace tidora::win32 {

// How long a cancelled call is waited for before it is left to end by itself.
inline constexpr std::chrono::milliseconds kCancelWait{200};

// The thread a call runs on, as far as its cancellation needs it.
class CallThread {
public:
    CallThread() = default;
    CallThread(const CallThread&) = delete;
    CallThread& operator=(const CallThread&) = delete;
    ~CallThread() {
        if (thread_ != nullptr) CloseHandle(thread_);
    }

    // On the call's thread, before the call.
    void Enter() {
        const HANDLE self = GetCurrentProcess();
        std::lock_guard<std::mutex> lock(mutex_);
        DuplicateHandle(self, GetCurrentThread(), self, &thread_, 0, FALSE, DUPLICATE_SAME_ACCESS);
    }

    // Cancels the thread's synchronous call under way, if any.
    void Cancel() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (thread_ != nullptr) CancelSynchronousIo(thread_);
    }

private:
    std::mutex mutex_;
    HANDLE thread_ = nullptr;
};

// Runs work (a callable returning std::optional<T>) on a thread of its own
// and waits for it at most limit; a call still running then is cancelled and
// the result is empty, as it is when no thread is to be had. work must not
// take locks or objects the caller frees: it may outlive the call.
template <typename T, typename Work>
std::optional<T> WithCancellableTimeLimit(Work work,
                                          std::chrono::milliseconds limit = kCallTimeLimit) {
    auto thread = std::make_shared<CallThread>();
    const auto answer =
        StartOffThread<std::optional<T>>([thread, work = std::move(work)]() mutable {
            thread->Enter();
            return work();
        });
    if (!answer) return std::nullopt;
    if (answer->WaitFor(limit)) return std::move(*answer->Take());
    // Given up: whatever it answers from here on comes too late. The call is
    // cancelled again while it has not ended, as the thread may have been
    // between two of its calls at the first try.
    const auto deadline = std::chrono::steady_clock::now() + kCancelWait;
    while (!answer->Ready() && std::chrono::steady_clock::now() < deadline) {
        thread->Cancel();
        answer->WaitFor(std::chrono::milliseconds(20));
    }
    answer->Take();  // gives the call up, or drops what it answered too late
    return std::nullopt;
}

}  // namespace tidora::win32
