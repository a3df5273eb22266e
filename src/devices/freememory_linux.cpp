// SPDX-License-Identifier: GPL-3.0-or-later
#include "freememory.h"

#include <atomic>
#include <cstdlib>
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

void limitHeapSlack()
{
#ifdef __GLIBC__
    // Whoever tunes the allocator through its environment keeps their settings.
    if (std::getenv("GLIBC_TUNABLES"))
        return;
    // Blocks of a megabyte or more (the list of a burst's replies) are mapped apart and unmapped when
    // freed, and a heap gives back a free top of more than 4 MiB. glibc otherwise raises both limits
    // to the largest block freed so far: after the first burst of a /16, some 20 MB stayed with the
    // capture thread's heap for good.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 4 << 20);
#endif
}
