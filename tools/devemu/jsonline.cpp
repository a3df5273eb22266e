// SPDX-License-Identifier: GPL-3.0-or-later
#include "jsonline.h"

namespace devemu {

// Builds one-line JSON objects by appending text, so keys stay in call order and repeated keys are
// not merged. The constructor writes the opening brace and the event pair, and each add appends a
// comma and one pair, with keys and string values escaped by jsonString. Calling text closes the
// brace on a copy, so more pairs can still follow.
QByteArray jsonString(const QString& text)
{
    static const char kHex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char c : utf8) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would wrongly pass the
        // control-character test below.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

JsonLine::JsonLine(const char* event)
{
    m_text = "{\"event\":";
    m_text += jsonString(QString::fromLatin1(event));
}

JsonLine& JsonLine::add(const char* key, const QString& value)
{
    m_text += ',';
    m_text += jsonString(QString::fromLatin1(key));
    m_text += ':';
    m_text += jsonString(value);
    return *this;
}

JsonLine& JsonLine::add(const char* key, qint64 value)
{
    m_text += ',';
    m_text += jsonString(QString::fromLatin1(key));
    m_text += ':';
    m_text += QByteArray::number(value);
    return *this;
}

QByteArray JsonLine::text() const
{
    return m_text + '}';
}

} // namespace devemu
