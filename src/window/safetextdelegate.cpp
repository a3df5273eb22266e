// SPDX-License-Identifier: GPL-3.0-or-later
#include "safetextdelegate.h"

#include "displaytext.h"

// The base class formats the value for the locale first; visibleText then works on that string.
QString SafeTextDelegate::displayText(const QVariant& value, const QLocale& locale) const
{
    return visibleText(QStyledItemDelegate::displayText(value, locale));
}
