// An allocator for a test program of its own that replaces operator new and
// delete of the whole process (link FailingAllocator.cpp into it): while
// armed, it counts every allocation and throws std::bad_alloc for failingFor
// allocations from the one numbered failing on (counted from 1; 0: none).
// Linux only.
#pragma once

#include <atomic>

namespace failing_allocator {

extern std::atomic<bool> armed;
extern std::atomic<long> allocations;
extern std::atomic<long> failing;
extern std::atomic<long> failingFor;

}  // namespace failing_allocator
