// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Hands memory that the program freed back to the system, where the allocator keeps it otherwise
// (a large table saved, loaded, cleared or emptied leaves its pages with the allocator). Cheap
// enough to call after each such operation: the work happens on a thread of its own; does nothing
// where there is no such allocator call.
void releaseFreeMemory();
