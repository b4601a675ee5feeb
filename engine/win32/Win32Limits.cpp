// The number of handles a walker may hold.
#include <cstddef>

#include "engine/FileSystem.h"

namespace tidora {

size_t DirectoryHandleBudget() {
    // Windows gives a process millions of handles: the walk parks only to
    // keep the number of open directories reasonable.
    return 4096;
}

}  // namespace tidora
