// SPDX-License-Identifier: GPL-3.0-or-later
#include "journalstream.h"

#include <QByteArray>
#include <QList>

#include <sys/stat.h>

// Compares the numbers fstat gives for the descriptor with those in the environment; an unset
// variable or a failed fstat counts as no match.
bool isJournalStream(int descriptor)
{
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    struct stat info {};
    if (stream.isEmpty() || ::fstat(descriptor, &info) != 0)
        return false;
    const QList<QByteArray> parts = stream.split(':');
    // The size check comes first so that at(1) exists; a part that is no number reads as 0.
    return parts.size() == 2 && parts.at(0).toULongLong() == quint64(info.st_dev) &&
           parts.at(1).toULongLong() == quint64(info.st_ino);
}
