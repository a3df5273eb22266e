// SPDX-License-Identifier: GPL-3.0-or-later
#include "clioutput.h"

#include "console.h"
#include "deviceregistry.h"
#include "displaytext.h"
#include "monotonicclock.h"
#include "outcometext.h"
#include "planschema.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>

#include <algorithm>

namespace clioutput {

// Works in two passes, because no line can be padded until the widest cell of each column is
// known: the first converts and measures the cells, the second writes them. Widths count the
// UTF-16 units of the converted text, not of the raw cell.
void printTable(QTextStream& out, const QStringList& header, const QVector<QStringList>& rows)
{
    QVector<int> widths;
    for (const QString& h : header)
        widths << h.size();
    QVector<QStringList> shown;
    shown.reserve(rows.size());
    for (const QStringList& row : rows) {
        QStringList cells;
        for (const QString& cell : row)
            cells << terminalText(cell);
        // Cells beyond the header get no width, yet the padding below reads a width for each cell
        // but a row's last, so a row may be at most one cell longer than the header.
        for (int c = 0; c < cells.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], int(cells.at(c).size()));
        shown << cells;
    }
    auto line = [&](const QStringList& cells) {
        QString text;
        for (int c = 0; c < cells.size(); ++c) {
            if (c > 0)
                text += QLatin1String("  ");
            // The last cell is left unpadded. Under the header ROW, the cell "12" becomes "12 "
            // and the two-space gap follows it.
            text += c + 1 < cells.size() ? cells.at(c).leftJustified(widths.at(c)) : cells.at(c);
        }
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        out << text << '\n';
    };
    line(header);
    for (const QStringList& row : shown)
        line(row);
    out.flush();
}

void printJson(QTextStream& out, const QJsonObject& document)
{
    out << terminalSafeJson(QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented)));
    out.flush();
}

void printJsonLine(QTextStream& out, const QJsonObject& object)
{
    out << terminalSafeJson(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact))) << '\n';
    out.flush();
}

QString terminalSafeJson(const QString& json)
{
    // Tests single UTF-16 units, which is enough because the listed characters all lie below the
    // surrogate range. The newline is not listed, so the layout of an indented document survives.
    const auto unsafe = [](char16_t c) {
        return c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x200E || c == 0x200F ||
               c == 0x061C || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    };
    if (std::none_of(json.cbegin(), json.cend(), [&](QChar c) { return unsafe(c.unicode()); }))
        return json;
    QString safe;
    safe.reserve(json.size() + 16);
    for (const QChar c : json) {
        if (unsafe(c.unicode()))
            safe += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
        else
            safe += c;
    }
    return safe;
}

QString changeText(const RowPlan& row)
{
    if (!row.hasWanted)
        return QString();
    return CommandText::settings(row.current) + QStringLiteral(" \u2192 ") + CommandText::settings(row.wanted);
}

namespace {

// What a row says beside its reason: the planned change in a dry run, else the reason's sentence.
QString detailOf(const RowPlan& row, bool dryRun)
{
    // Only a dry run shows the change here; a row still Planned after a real run keeps its own
    // text, so it does not read like a preview.
    if (dryRun && row.reason == RowReason::Planned)
        return changeText(row);
    return row.text;
}

} // namespace

void printResults(Console& console, const QString& format, const QString& command, bool dryRun,
                  const QVector<RowPlan>& rows)
{
    QTextStream& out = console.out();
    // Any format other than "json" and "table" falls through to the text form, so callers must
    // have checked the name beforehand.
    if (format == QLatin1String("json")) {
        printJson(out, planschema::reportDocument(command, dryRun, rows));
        return;
    }
    if (format == QLatin1String("table")) {
        QVector<QStringList> lines;
        for (const RowPlan& row : rows) {
            QString detail = detailOf(row, dryRun);
            for (const QString& note : row.notes)
                detail += QStringLiteral(" (%1)").arg(note);
            lines << QStringList{QString::number(row.row.line), macText(row.row.mac), reasonCode(row.reason), detail};
        }
        printTable(out, {"ROW", "MAC", "RESULT", "DETAIL"}, lines);
        return;
    }
    for (const RowPlan& row : rows) {
        for (const QString& note : row.notes)
            console.say(clipriority::kNotice, macText(row.row.mac) + QStringLiteral(": ") + note);
        const QString line = macText(row.row.mac) + QStringLiteral(": ") + reasonCode(row.reason) +
                             QStringLiteral(": ") + terminalText(detailOf(row, dryRun));
        // Redirecting standard output therefore captures the successful rows alone, while the
        // others still reach the user as warnings.
        if (reasonIsSuccess(row.reason))
            out << line << '\n';
        else
            console.say(clipriority::kWarning, line);
    }
    out.flush();
}

} // namespace clioutput
