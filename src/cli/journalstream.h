// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whether a descriptor is the journal's stream: systemd names that stream (device:inode) in
// $JOURNAL_STREAM, and a descriptor that is the same file is written to the journal.
bool isJournalStream(int descriptor);
