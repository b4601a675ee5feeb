// The allocator of a test program of its own: see FailingAllocator.h.
// Linux only.
#ifndef _WIN32

#include "FailingAllocator.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace failing_allocator {

// These counters can be read by allocations that run before main: a constant initial value is in
// place before any constructor of a global object runs.
std::atomic<bool> armed{false};
std::atomic<long> allocations{0};
std::atomic<long> failing{0};
std::atomic<long> failingFor{1};

}  // namespace failing_allocator

namespace {

using failing_allocator::allocations;
using failing_allocator::armed;
using failing_allocator::failing;
using failing_allocator::failingFor;

// Numbers are handed out only while armed, and nothing here sets the counter back. With failing at
// 3 and failingFor at 2, allocations 3 and 4 throw and number 5 succeeds.
void* Allocate(std::size_t size, std::size_t alignment = 0) {
    if (armed.load(std::memory_order_relaxed)) {
        // fetch_add returns the old value, so the first allocation gets 1, and two threads can't
        // share a number.
        const long number = allocations.fetch_add(1, std::memory_order_relaxed) + 1;
        const long first = failing.load(std::memory_order_relaxed);
        if (first != 0 && number >= first &&
            number < first + failingFor.load(std::memory_order_relaxed))
            throw std::bad_alloc();
    }
    // malloc(0) may return null, which would pass for exhausted memory below.
    if (size == 0) size = 1;
    void* memory = nullptr;
    // malloc already satisfies alignments up to that of max_align_t. Memory from posix_memalign is
    // also released with free, so the delete operators need not know which branch was taken.
    if (alignment > alignof(std::max_align_t)) {
        if (posix_memalign(&memory, alignment, size) != 0) memory = nullptr;
    } else {
        memory = std::malloc(size);
    }
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}

}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return Allocate(size, static_cast<std::size_t>(alignment));
}
// The nothrow forms are counted too, but an injected failure reaches the caller as null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
// All the delete forms end in free, which ignores null.
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}

#endif
