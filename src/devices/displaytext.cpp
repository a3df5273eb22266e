// SPDX-License-Identifier: GPL-3.0-or-later
#include "displaytext.h"

#include <algorithm>

namespace {

bool isBidiOverrideOrIsolate(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isBidiMark(char16_t c)
{
    return c == 0x200E || c == 0x200F || c == 0x061C;
}

// What a character is shown as: itself (kKeep), nothing (kDrop), or another character.
constexpr char32_t kKeep = 0xFFFFFFFF;
constexpr char32_t kDrop = 0;

// The text with every character mapped; the text itself, unbuilt, when no character changes.
template <typename Map> QString mapped(const QString& text, Map map)
{
    if (std::all_of(text.cbegin(), text.cend(), [&](QChar c) { return map(c.unicode()) == kKeep; }))
        return text;
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char32_t to = map(c.unicode());
        if (to == kKeep)
            shown.append(c);
        else if (to != kDrop)
            shown.append(QChar(char16_t(to)));
    }
    return shown;
}

} // namespace

QString visibleText(const QString& text)
{
    return mapped(text, [](char16_t u) -> char32_t {
        if (u == 0)
            return kDrop;
        if (u < 0x20)
            return 0x2400 + u;
        if (u == 0x7F)
            return 0x2421;
        if (isBidiOverrideOrIsolate(u))
            return 0xFFFD;
        return kKeep;
    });
}

QString terminalText(const QString& text)
{
    return mapped(text, [](char16_t u) -> char32_t {
        if (u < 0x20)
            return 0x2400 + u;
        if (u == 0x7F)
            return 0x2421;
        // C1 controls: 0x9B starts an escape sequence on some terminals.
        if (u >= 0x80 && u <= 0x9F)
            return 0xFFFD;
        if (u == 0x2028)
            return 0x2424;
        if (u == 0x2029)
            return 0x00B6;
        if (isBidiOverrideOrIsolate(u) || isBidiMark(u))
            return 0xFFFD;
        return kKeep;
    });
}
