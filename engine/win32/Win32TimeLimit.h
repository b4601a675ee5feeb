// Calls that may wait on a dead server, made with a time limit, on Windows.
// Unlike the portable WithTimeLimit, a call that does not return in time is
// not only given up but cancelled (CancelSynchronousIo), so that its thread
// ends then and there instead of whenever the server's time-out comes:
// threads of calls given up do not pile up on a server that is gone.
#pragma once

#include "engine/win32/Win32Api.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "engine/TimeLimit.h"

namespace tidora::win32 {

// How long a cancelled call is waited for before it is left to end by itself.
inline constexpr std::chrono::milliseconds kCancelWait{200};

// Runs work on a thread of its own and waits for it at most limit; a call
// still running then is cancelled and the result is empty. work must not
// take locks or objects the caller frees: it may outlive the call.
template <typename T, typename Work>
std::optional<T> WithCancellableTimeLimit(Work work,
                                          std::chrono::milliseconds limit = kCallTimeLimit) {
    struct Shared {
        std::mutex Mutex;
        std::condition_variable Done;
        std::optional<T> Result;
        bool Finished = false;
        HANDLE Thread = nullptr;  // the worker, for the cancellation
        ~Shared() {
            if (Thread) CloseHandle(Thread);
        }
    };
    auto shared = std::make_shared<Shared>();
    HANDLE self = GetCurrentProcess();
    try {
        std::thread([shared, self, work = std::move(work)]() mutable {
            {
                std::lock_guard<std::mutex> lock(shared->Mutex);
                DuplicateHandle(self, GetCurrentThread(), self, &shared->Thread, 0, FALSE,
                                DUPLICATE_SAME_ACCESS);
            }
            std::optional<T> result = work();
            std::lock_guard<std::mutex> lock(shared->Mutex);
            shared->Result = std::move(result);
            shared->Finished = true;
            shared->Done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return std::nullopt;  // no thread to be had: better no answer than a hang
    }
    std::unique_lock<std::mutex> lock(shared->Mutex);
    if (shared->Done.wait_for(lock, limit, [&] { return shared->Finished; })) {
        return std::move(shared->Result);
    }
    // Given up: whatever it answers from here on comes too late. The call is
    // cancelled again while it has not ended, as the thread may have been
    // between two of its calls at the first try.
    const auto deadline = std::chrono::steady_clock::now() + kCancelWait;
    while (!shared->Finished && std::chrono::steady_clock::now() < deadline) {
        if (shared->Thread) CancelSynchronousIo(shared->Thread);
        shared->Done.wait_for(lock, std::chrono::milliseconds(20),
                              [&] { return shared->Finished; });
    }
    return std::nullopt;
}

}  // namespace tidora::win32
