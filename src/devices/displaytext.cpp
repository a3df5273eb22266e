#include "displaytext.h"

#include <algorithm>

namespace {

bool isBidiOverrideOrIsolate(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString visibleText(const QString& text)
{
    const bool plain = std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || u == 0x7F || isBidiOverrideOrIsolate(u);
    });
    if (plain)
        return text;
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0)
            continue;
        if (u < 0x20)
            shown.append(QChar(char16_t(0x2400 + u)));
        else if (u == 0x7F)
            shown.append(QChar(char16_t(0x2421)));
        else if (isBidiOverrideOrIsolate(u))
            shown.append(QChar(char16_t(0xFFFD)));
        else
            shown.append(c);
    }
    return shown;
}
