// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Row height, fonts and minimum label widths of the main window for a primary screen width.
struct ScreenAdaptation {
    int rowHeight = 23;
    int headerPointSize = 8;
    int tableFontPointSize = 7;
    int pageLabelMinWidth = 0;    // 0: leave the form's value
    int perPageLabelMinWidth = 0; // 0: leave the form's value
};

ScreenAdaptation screenAdaptation(int screenWidth);
