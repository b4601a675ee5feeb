// What every file-system layer's Directory does the same way.
#include "engine/FileSystem.h"

namespace tidora {

Directory Directory::Share() const {
    Directory shared;
    shared.impl_ = impl_;
    return shared;
}

}  // namespace tidora
