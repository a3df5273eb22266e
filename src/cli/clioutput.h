// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "changeplan.h"

#include <QJsonObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVector>

class Console;

// The writers of every command's results.
namespace clioutput {

// Columns padded to their widest cell; every cell shown terminal-safe.
void printTable(QTextStream& out, const QStringList& header, const QVector<QStringList>& rows);

// JSON text with every character a terminal or a reader of lines could take for a control (DEL,
// the C1 controls, the line and paragraph separators, bidirectional controls) written as \uXXXX:
// the same JSON with the same strings, since such characters are only ever inside strings.
QString terminalSafeJson(const QString& json);

// One JSON document in the indented form.
void printJson(QTextStream& out, const QJsonObject& document);

// One compact JSON object on a line of its own.
void printJsonLine(QTextStream& out, const QJsonObject& object);

// "192.0.2.10 / 255.255.255.0 / 192.0.2.254, name 'Lab' → 192.0.2.77 / …": a planned change.
QString changeText(const RowPlan& row);

// How each row of a command to devices ended, in the chosen format: "json" (one document with every
// row), "table" (ROW MAC RESULT DETAIL) or "text" (a line per row). Results go to standard output;
// in the text format a row that did not end well goes to standard error, and so do the notes.
void printResults(Console& console, const QString& format, const QString& command, bool dryRun,
                  const QVector<RowPlan>& rows);

} // namespace clioutput
