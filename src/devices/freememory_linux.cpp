// SPDX-License-Identifier: GPL-3.0-or-later
#include "freememory.h"

#include <malloc.h>

void releaseFreeMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
