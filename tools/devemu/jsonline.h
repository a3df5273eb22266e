// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace devemu {

// One JSON object for one line of output, keys in the order they were added, starting with "event".
class JsonLine {
public:
    explicit JsonLine(const char* event);

    JsonLine& add(const char* key, const QString& value);
    JsonLine& add(const char* key, qint64 value);

    // The finished object, without a line break.
    QByteArray text() const;

private:
    QByteArray m_text;
};

// A JSON string literal (quotes included) of text, UTF-8 encoded.
QByteArray jsonString(const QString& text);

} // namespace devemu
