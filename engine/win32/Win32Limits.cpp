// The number of handles a walker may hold, and a thread's priority.
#include "engine/win32/Win32Api.h"

#include <cstddef>

#include "engine/FileSystem.h"

namespace tidora {

size_t DirectoryHandleBudget() {
    // Windows gives a process millions of handles: the walk parks only to
    // keep the number of open directories reasonable.
    return 4096;
}

void LowerThisThreadsPriority() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace tidora
