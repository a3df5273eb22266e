// SPDX-License-Identifier: GPL-3.0-or-later
#include "clioutput.h"

#include "console.h"
#include "deviceregistry.h"
#include "displaytext.h"
#include "monotonicclock.h"
#include "outcometext.h"
#include "senddata.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>

#include <algorithm>

DeviceView viewOf(const DeviceRegistry& registry, const device_entry& entry)
{
    const senddata d = senddataFromInfo(entry.info);
    DeviceView v;
    v.name = d.device_name;
    v.model = d.model_number;
    // The version field is padded with NULs; they are no part of the text.
    QString version = d.version;
    version.remove(QChar(0));
    v.version = d.version_extra.isEmpty() ? version : version + QLatin1Char(' ') + d.version_extra;
    v.ip = d.ip;
    v.mode = d.ip_mode;
    v.netmask = d.netmask;
    v.gateway = d.gateway;
    v.mac = d.mac;
    v.adapter = entry.target.handle ? entry.target.handle->adapterName() : QString();
    const std::vector<quint64> users = registry.addresses().usersOf(DeviceRegistry::placeOf(entry));
    v.conflict = users.size() > 1;
    v.thisComputer = std::find(users.begin(), users.end(), AddressIndex::kThisComputer) != users.end();
    v.firstSeen = clioutput::isoTime(entry.firstSeenMs);
    v.lastSeen = clioutput::isoTime(entry.capturedMs);
    v.ipValue = Ipv4Address::fromBytes(entry.info.ip).number();
    return v;
}

QVector<QPair<QString, QString>> fieldsOf(const DeviceView& v)
{
    return {{QStringLiteral("name"), v.name},
            {QStringLiteral("model"), v.model},
            {QStringLiteral("version"), v.version},
            {QStringLiteral("ip"), v.ip},
            {QStringLiteral("mode"), v.mode},
            {QStringLiteral("netmask"), v.netmask},
            {QStringLiteral("gateway"), v.gateway},
            {QStringLiteral("mac"), v.mac},
            {QStringLiteral("adapter"), v.adapter},
            {QStringLiteral("conflict"), v.thisComputer ? QStringLiteral("this-computer")
                                         : v.conflict   ? QStringLiteral("yes")
                                                        : QString()},
            {QStringLiteral("first_seen"), v.firstSeen},
            {QStringLiteral("last_seen"), v.lastSeen}};
}

QJsonObject jsonOf(const DeviceView& v)
{
    QJsonObject o;
    for (const auto& field : fieldsOf(v))
        o.insert(field.first, field.second);
    o.insert(QStringLiteral("conflict"), v.conflict);
    o.insert(QStringLiteral("this_computer"), v.thisComputer);
    return o;
}

namespace clioutput {

QString isoTime(qint64 atMs)
{
    // Built by hand: Qt writes no offset for local times, and "Z" alone for UTC.
    const QDateTime local = QDateTime::currentDateTime().addMSecs(atMs - monotonicMs());
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString isoNow()
{
    return isoTime(monotonicMs());
}

QJsonObject documentHead()
{
    return QJsonObject{{QStringLiteral("schema"), kSchema},
                       {QStringLiteral("host"), QSysInfo::machineHostName()},
                       {QStringLiteral("time"), isoNow()}};
}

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
        for (int c = 0; c < cells.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], int(cells.at(c).size()));
        shown << cells;
    }
    auto line = [&](const QStringList& cells) {
        QString text;
        for (int c = 0; c < cells.size(); ++c) {
            if (c > 0)
                text += QLatin1String("  ");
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
    out << QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented));
    out.flush();
}

void printJsonLine(QTextStream& out, const QJsonObject& object)
{
    out << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) << '\n';
    out.flush();
}

namespace {

QJsonObject settingsJson(const DeviceSettings& s)
{
    return QJsonObject{{QStringLiteral("ip"), s.ip.toString()},
                       {QStringLiteral("netmask"), s.netmask.toString()},
                       {QStringLiteral("gateway"), s.gateway.toString()},
                       {QStringLiteral("name"), s.name},
                       {QStringLiteral("mode"), s.dhcp ? QStringLiteral("DHCP") : QStringLiteral("Static IP")}};
}

} // namespace

QJsonObject jsonOfRow(const RowPlan& row)
{
    QJsonObject o;
    o.insert(QStringLiteral("row"), row.row.line);
    o.insert(QStringLiteral("mac"), macText(row.row.mac));
    o.insert(QStringLiteral("ip"), row.hasWanted ? row.wanted.ip.toString() : row.row.ip);
    o.insert(QStringLiteral("netmask"), row.hasWanted ? row.wanted.netmask.toString() : row.row.netmask);
    o.insert(QStringLiteral("gateway"), row.hasWanted ? row.wanted.gateway.toString() : row.row.gateway);
    o.insert(QStringLiteral("name"), row.row.name);
    o.insert(QStringLiteral("reason"), reasonCode(row.reason));
    o.insert(QStringLiteral("text"), row.text);
    if (!row.notes.isEmpty())
        o.insert(QStringLiteral("notes"), QJsonArray::fromStringList(row.notes));
    if (row.found)
        o.insert(QStringLiteral("was"), settingsJson(row.current));
    return o;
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
    if (dryRun && row.reason == RowReason::Planned)
        return changeText(row);
    return row.text;
}

} // namespace

void printResults(Console& console, const QString& format, const QString& command, bool dryRun,
                  const QVector<RowPlan>& rows)
{
    QTextStream& out = console.out();
    if (format == QLatin1String("json")) {
        QJsonObject document = documentHead();
        document.insert(QStringLiteral("command"), command);
        document.insert(QStringLiteral("dry_run"), dryRun);
        QJsonArray array;
        for (const RowPlan& row : rows)
            array.append(jsonOfRow(row));
        document.insert(QStringLiteral("rows"), array);
        printJson(out, document);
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
            console.err() << "quillscope-cli: " << macText(row.row.mac) << ": " << terminalText(note) << '\n';
        const QString line = macText(row.row.mac) + QStringLiteral(": ") + reasonCode(row.reason) +
                             QStringLiteral(": ") + terminalText(detailOf(row, dryRun));
        if (reasonIsSuccess(row.reason))
            out << line << '\n';
        else
            console.err() << "quillscope-cli: " << line << '\n';
    }
    out.flush();
    console.err().flush();
}

} // namespace clioutput
