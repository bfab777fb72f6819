// The replaceable operator new and delete of the test program, in a file of their own so
// that no call site sees malloc and free through them.
#include "failing_new.h"

#include <cstdlib>
#include <new>

std::atomic<size_t> g_failAllocationsFrom{0};
std::thread::id g_failSpared;

void* operator new(size_t size) {
    const size_t from = g_failAllocationsFrom.load();
    if (from != 0 && size >= from && std::this_thread::get_id() != g_failSpared)
        throw std::bad_alloc();
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
