// SPDX-License-Identifier: GPL-3.0-or-later
#include "freememory.h"

#include <atomic>
#include <thread>

#include <malloc.h>

void releaseFreeMemory()
{
#ifdef __GLIBC__
    // Trimming walks every arena of a large, fragmented heap and can take a good part of a second:
    // never on the caller's (the window's) thread, and one trim at a time.
    static std::atomic<bool> busy{false};
    if (busy.exchange(true))
        return;
    std::thread([] {
        malloc_trim(0);
        busy.store(false);
    }).detach();
#endif
}
