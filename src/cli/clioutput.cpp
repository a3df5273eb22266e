#include "clioutput.h"

#include "deviceentry.h"
#include "ipv4address.h"
#include "senddata.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

DeviceView viewOf(const device_entry& entry)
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
    v.ipValue = Ipv4Address::fromBytes(entry.info.ip).number();
    return v;
}

QVector<QPair<QString, QString>> fieldsOf(const DeviceView& v)
{
    return {{QStringLiteral("name"), v.name},       {QStringLiteral("model"), v.model},
            {QStringLiteral("version"), v.version}, {QStringLiteral("ip"), v.ip},
            {QStringLiteral("mode"), v.mode},       {QStringLiteral("netmask"), v.netmask},
            {QStringLiteral("gateway"), v.gateway}, {QStringLiteral("mac"), v.mac},
            {QStringLiteral("adapter"), v.adapter}};
}

QJsonObject jsonOf(const DeviceView& v)
{
    QJsonObject o;
    for (const auto& field : fieldsOf(v))
        o.insert(field.first, field.second);
    return o;
}

namespace clioutput {

QString csvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void printTable(QTextStream& out, const QStringList& header, const QVector<QStringList>& rows)
{
    QVector<int> widths;
    for (const QString& h : header)
        widths << h.size();
    for (const QStringList& row : rows) {
        for (int c = 0; c < row.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], int(row.at(c).size()));
    }
    auto line = [&](const QStringList& cells) {
        QString text;
        for (int c = 0; c < cells.size(); ++c) {
            if (c > 0)
                text += QLatin1String("  ");
            text += c + 1 < cells.size() ? cells.at(c).leftJustified(widths.at(c)) : cells.at(c);
        }
        out << text << '\n';
    };
    line(header);
    for (const QStringList& row : rows)
        line(row);
    out.flush();
}

void printJson(QTextStream& out, const QJsonValue& value)
{
    const QJsonDocument document = value.isObject() ? QJsonDocument(value.toObject()) : QJsonDocument(value.toArray());
    out << QString::fromUtf8(document.toJson(QJsonDocument::Indented));
    out.flush();
}

void printJsonLine(QTextStream& out, const QJsonObject& object)
{
    out << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) << '\n';
    out.flush();
}

} // namespace clioutput
