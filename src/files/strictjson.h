// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

// A JSON reader that sees every key as it comes, for files whose meaning must be one: a key given
// twice in one object is refused, where QJsonDocument keeps the last silently. Also refused: bytes
// that are not UTF-8, a NUL byte outside a string, anything after the one top-level value, and nesting
// deeper than kMaxDepth.
namespace strictjson {

constexpr int kMaxDepth = 256;

struct Failure {
    enum class Kind { None, Syntax, DuplicateKey, TooDeep };
    Kind kind = Kind::None;
    qint64 offset = 0; // the byte where reading stopped
    int line = 0;      // the line of that byte, from 1
    // The element of the outermost array the failure lies in, from 1 (0: in none): a plan's row.
    int row = 0;
    QString key;     // DuplicateKey: the key given twice
    QString message; // Syntax: what is wrong, in English

    bool failed() const { return kind != Kind::None; }
};

// Reads one JSON value filling all of `bytes` (white space around it allowed).
bool parse(const QByteArray& bytes, QJsonValue& value, Failure& failure);

} // namespace strictjson
