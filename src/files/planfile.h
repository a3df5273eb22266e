// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "changeplan.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QVector>

// Plan files: what `quillscope-cli apply` reads and the window writes for it. One schema both ways:
//   - CSV with a header row: mac (required), ip, netmask, gateway, name, mode, in any order, and the
//     informational columns that list and reports add (model, version, adapter, conflict,
//     first_seen, last_seen, outcome, detail, ...), which are read past;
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

// Reads a plan and checks each row on its own: a MAC that names one device, addresses that may be
// sent, a name that fits. The first row that fails is named in the failure.
ReadResult read(const QString& path);
// The same from a file's bytes; `name` names the file in messages.
ReadResult parse(const QByteArray& bytes, const QString& name);

// Rows given to one device twice, or one address given to two devices: a plan that cannot be meant.
// Empty when there is none, else one sentence.
QString contradiction(const QVector<PlanRow>& rows);

// The rows as a CSV plan in the apply format (mac, ip, netmask, gateway, name: the new values); with
// `outcomes`, the columns outcome and detail give each row's reason code and sentence (a report
// that apply reads again, to finish what did not confirm).
QByteArray writeCsv(const QVector<RowPlan>& rows, bool outcomes);

// One CSV field as RFC 4180 writes it: quoted when it holds a separator, a quote or a line break.
QString csvField(const QString& text);

// A text a file or a user gave, fit to quote in a message: at most 40 characters, with control
// characters and other invisible ones shown as symbols.
QString quoteInput(const QString& text);

} // namespace planfile
