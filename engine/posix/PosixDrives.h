// Pieces of the Linux drive services that read the machine, open to tests.
#pragma once

#include <string>

namespace tidora {

// The removable flag of the block device whose /sys directory is deviceDir
// (/sys/dev/block/MAJ:MIN): 1 removable, 0 fixed, -1 unknown. A partition
// answers for its disk, a mapped device (encryption, LVM) for the single
// device below it.
int RemovableFlagInSysfs(const std::string& deviceDir);

}  // namespace tidora
