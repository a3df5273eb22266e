// SPDX-License-Identifier: GPL-3.0-or-later
#include "paging.h"

#include <QString>

#include <algorithm>

int computePage(int total, int perPage, int page, int& start, int& end)
{
    if (total == 0)
        return 1;
    const int pages = total / perPage + (total % perPage != 0 ? 1 : 0);
    // Wide arithmetic: a huge typed page size times the page number must not overflow. A page past
    // the end gives an empty range, which the caller replaces after clamping the page.
    const qint64 first = qint64(perPage) * (qint64(page) - 1);
    const qint64 last = first + perPage;
    start = int(std::clamp<qint64>(first, 0, total));
    end = int(std::clamp<qint64>(last < total ? last : total, 0, total));
    return pages;
}

int parseRowsPerPage(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok && value > 0 ? value : 0;
}
