// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "changeplan.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QVector>

// Plan files: what `quillscope-cli apply` reads and the window writes for it, in the one schema of
// planschema:
//   - CSV with a header row: mac (required), action, ip, netmask, gateway, name, name_hex, mode, in
//     any order; a report's reason (or outcome, as reports once called it); and the informational
//     columns that list and reports add (model, version, adapter, conflict, first_seen, last_seen,
//     text, detail, ...), which are read past;
//   - the JSON of `list` (an object with a "devices" array, or rows alone), its JSON lines, a report
//     of `apply --format json` (an object with "rows"), and a device list saved by the window in
//     either interface language (a JSON array of objects keyed by the column titles).
// An empty value keeps the device's own. Rows with nothing in them are skipped; a UTF-8 byte order
// mark, CRLF line ends and quoted fields with line breaks are read as spreadsheets write them.
namespace planfile {

struct ReadResult {
    QVector<PlanRow> rows;
    QString failure; // empty when the whole file was read; otherwise names the file and row at fault

    bool ok() const { return failure.isEmpty(); }
};

// Reads a plan and checks each row on its own: a MAC that names one device, an action, addresses that
// may be sent, a name's bytes; no field given twice, no NUL anywhere, no schema newer than this
// program's. The first row that fails is named in the failure. A name's length is judged when the
// plan is made, with the device's own name in view.
ReadResult read(const QString& path);
// The same from a file's bytes; `name` names the file in messages.
ReadResult parse(const QByteArray& bytes, const QString& name);

// Rows given to one device twice, or one address given to two devices: a plan that cannot be meant.
// Empty when there is none, else one sentence.
QString contradiction(const QVector<PlanRow>& rows);

// A text a file or a user gave, fit to quote in a message: at most 40 characters, with control
// characters and other invisible ones shown as symbols.
QString quoteInput(const QString& text);

} // namespace planfile
