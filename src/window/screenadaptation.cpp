// SPDX-License-Identifier: GPL-3.0-or-later
#include "screenadaptation.h"

// Picks sizes by width in three bands: up to 1499, 1500 to 2500, and above 2500, where minimum
// label widths are set too.
ScreenAdaptation screenAdaptation(int screenWidth)
{
    ScreenAdaptation a;
    if (screenWidth > 2500) {
        a.perPageLabelMinWidth = 150;
        a.pageLabelMinWidth = 180;
        a.rowHeight = 33;
    } else {
        a.rowHeight = screenWidth >= 1500 ? 24 : 23;
    }
    a.headerPointSize = screenWidth <= 1499 ? 8 : 9;
    a.tableFontPointSize = screenWidth > 1499 ? 8 : 7;
    return a;
}
