// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QString;

// Page count for `total` rows at `perPage` rows a page, and the 0-based row range [start, end) of
// the 1-based `page`. An empty table has one page and leaves start and end unwritten.
int computePage(int total, int perPage, int page, int& start, int& end);

// Rows-per-page text as typed into the box: the positive whole number it holds, or 0 when it holds
// anything else (which the caller then ignores).
int parseRowsPerPage(const QString& text);
