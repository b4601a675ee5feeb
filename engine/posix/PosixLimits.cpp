// The number of handles a walker may hold, from the process's limit, and a
// thread's priority.
#include <sys/resource.h>
#ifdef __linux__
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <mutex>

#include "engine/FileSystem.h"

namespace tidora {

namespace {

// A quarter of the limit: a walk, a count beside it, the workers that list
// ahead of the walk and whatever the window holds all fit. Beyond a few
// thousand nothing is gained, parking a directory costs one open on the way
// back up.
constexpr size_t kShare = 4;
constexpr size_t kFewest = 4;
constexpr size_t kMost = 4096;

void RaiseSoftLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    // The soft limit is often 1024 for historical reasons while the hard one
    // allows far more: a deep tree is walked with fewer reopenings then.
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

size_t WorkOutBudget() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return kFewest;
    if (limit.rlim_cur == RLIM_INFINITY) return kMost;
    const size_t budget = static_cast<size_t>(limit.rlim_cur) / kShare;
    return std::clamp(budget, kFewest, kMost);
}

}  // namespace

size_t DirectoryHandleBudget() {
    static std::once_flag raised;
    std::call_once(raised, RaiseSoftLimit);
    // Asked again each time: one call per walk, and the limit may have been
    // lowered meanwhile.
    return WorkOutBudget();
}

void LowerThisThreadsPriority() {
#ifdef __linux__
    // On Linux the nice value belongs to the thread, not to the process.
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, thread);
    if (errno == 0) setpriority(PRIO_PROCESS, thread, std::min(nice + 10, 19));
#endif
}

}  // namespace tidora
