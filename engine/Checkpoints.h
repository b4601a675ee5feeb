// The test hook of FileSystem.h as the layer calls it. ReachCheckpoint itself
// is in FileSystem.h, whose inline listing reaches one for every entry:
// without a hook a checkpoint is one relaxed load of a flag.
#pragma once

#include "engine/FileSystem.h"
