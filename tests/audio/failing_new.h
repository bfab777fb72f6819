// An operator new that tests can make fail, to meet std::bad_alloc where it is hard to
// reach by using memory up.
#pragma once

#include <stddef.h>

#include <atomic>
#include <thread>

// While not 0, allocations of this size or more fail on every thread but g_failSpared:
// the library's playback threads then meet std::bad_alloc.
extern std::atomic<size_t> g_failAllocationsFrom;
extern std::thread::id g_failSpared;
