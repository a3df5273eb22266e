// SPDX-License-Identifier: GPL-3.0-or-later
#include "planfile.h"

#include "configcheck.h"
#include "devicelist.h"
#include "displaytext.h"
#include "ipcell.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace planfile {

namespace {

enum Field { Mac, Ip, Netmask, Gateway, Name, Mode, FieldCount };

// Keys and columns a plan is read from, lower-cased: the command line's own, and the column titles
// of a window file in both interface languages.
const QHash<QString, Field>& fieldKeys()
{
    static const QHash<QString, Field> keys{
        {QStringLiteral("mac"), Mac},         {QStringLiteral("ip"), Ip},
        {QStringLiteral("ip address"), Ip},   {QStringLiteral("ip地址"), Ip},
        {QStringLiteral("netmask"), Netmask}, {QStringLiteral("子网掩码"), Netmask},
        {QStringLiteral("gateway"), Gateway}, {QStringLiteral("网关"), Gateway},
        {QStringLiteral("name"), Name},       {QStringLiteral("device_name"), Name},
        {QStringLiteral("mode"), Mode},
    };
    return keys;
}

// What list, reports and window files carry beside a plan: read past.
const QSet<QString>& informationalKeys()
{
    static const QSet<QString> keys{
        QStringLiteral("model"),     QStringLiteral("model_number"),  QStringLiteral("version"),
        QStringLiteral("版本号"),    QStringLiteral("index"),         QStringLiteral("索引"),
        QStringLiteral("adapter"),   QStringLiteral("conflict"),      QStringLiteral("first_seen"),
        QStringLiteral("last_seen"), QStringLiteral("schema"),        QStringLiteral("host"),
        QStringLiteral("time"),      QStringLiteral("site"),          QStringLiteral("collected_at"),
        QStringLiteral("row"),       QStringLiteral("reason"),        QStringLiteral("result"),
        QStringLiteral("outcome"),   QStringLiteral("detail"),        QStringLiteral("text"),
        QStringLiteral("notes"),     QStringLiteral("was"),           QStringLiteral("event"),
        QStringLiteral("device"),    QStringLiteral("this_computer"),
    };
    return keys;
}

struct RawRow {
    int line = 0;
    QString values[FieldCount];
    bool present[FieldCount] = {};
};

QString fieldName(Field field)
{
    static const char* const names[FieldCount] = {"MAC", "IP address", "netmask", "gateway", "name", "mode"};
    return QLatin1String(names[field]);
}

// The row's own checks; empty when it passes, else why not.
QString checkRow(const RawRow& raw, PlanRow& row)
{
    for (int f = 0; f < FieldCount; ++f) {
        if (raw.values[f].contains(QChar(0)))
            return QStringLiteral("the %1 holds a NUL byte").arg(fieldName(Field(f)));
    }
    const QString mac = raw.values[Mac].trimmed();
    if (!parseMac(mac, row.mac) || !isUnicastMac(row.mac))
        return QStringLiteral("%1 is not the MAC address of a device").arg(quoteInput(mac));
    row.line = raw.line;
    const QString mode = raw.values[Mode].trimmed().toLower();
    if (mode == QLatin1String("dhcp"))
        row.mode = PlanRow::Mode::Dhcp;
    else if (mode == QLatin1String("static ip") || mode == QLatin1String("static"))
        row.mode = PlanRow::Mode::Static;
    else if (!mode.isEmpty())
        return QStringLiteral("%1 is no address mode (DHCP or Static IP)").arg(quoteInput(raw.values[Mode]));
    // The IP cell of a window file carries the mode after the address.
    const QString ipCell = raw.values[Ip].trimmed();
    if (!ipCell.isEmpty()) {
        IpCell cell;
        if (!readIpCell(ipCell, cell))
            return QStringLiteral("this ip is unavailable (%1)").arg(quoteInput(ipCell));
        row.ip = cell.addressText;
        if (cell.hasMode && row.mode == PlanRow::Mode::Unknown)
            row.mode = cell.dhcp ? PlanRow::Mode::Dhcp : PlanRow::Mode::Static;
    }
    row.netmask = raw.values[Netmask].trimmed();
    row.gateway = raw.values[Gateway].trimmed();
    const AddressCheck check = checkGivenAddresses(row.ip, row.netmask, row.gateway);
    if (!check.ok()) {
        const QString& given = check.problem == AddressCheck::Problem::Netmask   ? row.netmask
                               : check.problem == AddressCheck::Problem::Gateway ? row.gateway
                                                                                 : row.ip;
        return QStringLiteral("%1 (%2)").arg(check.plainText(), quoteInput(given));
    }
    row.name = raw.values[Name];
    if (deviceNameBytes(row.name).size() != row.name.toUtf8().size())
        return QStringLiteral("the name is longer than 63 bytes");
    return QString();
}

bool isEmptyRow(const RawRow& raw)
{
    for (const QString& value : raw.values) {
        if (!value.trimmed().isEmpty())
            return false;
    }
    return true;
}

// One object of a JSON plan; false, with why, for a key that is neither plan nor information.
bool rawOfObject(const QJsonObject& object, int line, RawRow& raw, QString& failure)
{
    raw.line = line;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QString key = it.key().trimmed().toLower();
        const auto field = fieldKeys().constFind(key);
        if (field == fieldKeys().constEnd()) {
            if (informationalKeys().contains(key))
                continue;
            failure = QStringLiteral("unknown key %1").arg(quoteInput(it.key()));
            return false;
        }
        if (!it.value().isString() && !it.value().isNull()) {
            failure = QStringLiteral("%1 is not a text").arg(quoteInput(it.key()));
            return false;
        }
        raw.values[*field] = it.value().toString();
        raw.present[*field] = true;
    }
    return true;
}

ReadResult readRows(const QVector<RawRow>& raws, const QString& name, const char* unit)
{
    ReadResult result;
    for (const RawRow& raw : raws) {
        if (isEmptyRow(raw))
            continue;
        PlanRow row;
        const QString problem = checkRow(raw, row);
        if (!problem.isEmpty()) {
            result.failure = QStringLiteral("%1: %2 %3: %4").arg(name, QLatin1String(unit)).arg(raw.line).arg(problem);
            result.rows.clear();
            return result;
        }
        result.rows << row;
    }
    return result;
}

ReadResult readJsonArray(const QJsonArray& array, const QString& name)
{
    QVector<RawRow> raws;
    int element = 0;
    for (const QJsonValue& value : array) {
        ++element;
        if (!value.isObject())
            return ReadResult{{}, QStringLiteral("%1: row %2 is not an object").arg(name).arg(element)};
        RawRow raw;
        QString failure;
        if (!rawOfObject(value.toObject(), element, raw, failure))
            return ReadResult{{}, QStringLiteral("%1: row %2: %3").arg(name).arg(element).arg(failure)};
        raws << raw;
    }
    return readRows(raws, name, "row");
}

ReadResult readJson(const QByteArray& bytes, const QString& name)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError) {
        if (document.isArray())
            return readJsonArray(document.array(), name);
        // The command line's own documents: list's devices, apply's rows.
        const QJsonObject object = document.object();
        for (const char* list : {"devices", "rows"}) {
            if (object.value(QLatin1String(list)).isArray())
                return readJsonArray(object.value(QLatin1String(list)).toArray(), name);
        }
        return ReadResult{{},
                          QStringLiteral("%1: no rows (a list, or an object with \"devices\" or \"rows\")").arg(name)};
    }
    // JSON lines: one object a line.
    QVector<RawRow> raws;
    const QList<QByteArray> lines = bytes.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        QJsonParseError lineError{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &lineError);
        if (lineError.error != QJsonParseError::NoError || !doc.isObject()) {
            if (raws.isEmpty())
                return ReadResult{
                    {},
                    QStringLiteral("%1: not JSON (%2 at byte %3)").arg(name, error.errorString()).arg(error.offset)};
            return ReadResult{{}, QStringLiteral("%1: line %2 is not a JSON object").arg(name).arg(i + 1)};
        }
        RawRow raw;
        QString failure;
        if (!rawOfObject(doc.object(), i + 1, raw, failure))
            return ReadResult{{}, QStringLiteral("%1: line %2: %3").arg(name).arg(i + 1).arg(failure)};
        raws << raw;
    }
    return readRows(raws, name, "line");
}

// RFC 4180 over the whole text: quoted fields may hold separators, quotes (doubled) and line breaks.
// Each record keeps the line it starts on. False, with the line, for a quote that never ends.
bool splitCsv(const QString& text, QVector<QPair<int, QStringList>>& records, int& badLine)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    bool any = false;
    int line = 1;
    int start = 1;
    auto endRecord = [&] {
        fields << field;
        if (any || fields.size() > 1 || !fields.first().isEmpty())
            records.append({start, fields});
        fields.clear();
        field.clear();
        any = false;
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field.append(c);
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == QLatin1Char('\n'))
                    ++line;
                field.append(c);
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
            any = true;
        } else if (c == QLatin1Char('\n')) {
            endRecord();
            start = ++line;
        } else if (c != QLatin1Char('\r')) {
            field.append(c);
        }
    }
    if (quoted) {
        badLine = start;
        return false;
    }
    if (!field.isEmpty() || !fields.isEmpty() || any)
        endRecord();
    return true;
}

ReadResult readCsv(const QByteArray& bytes, const QString& name)
{
    QVector<QPair<int, QStringList>> records;
    int badLine = 0;
    if (!splitCsv(QString::fromUtf8(bytes), records, badLine))
        return ReadResult{{}, QStringLiteral("%1: line %2: a quoted field does not end").arg(name).arg(badLine)};
    if (records.isEmpty())
        return ReadResult{{}, QStringLiteral("%1: the file is empty").arg(name)};
    const auto& [headerLine, header] = records.first();
    QVector<int> columns(header.size(), -1); // column -> field, or -1 for information
    QSet<int> seen;
    for (int i = 0; i < header.size(); ++i) {
        const QString key = header.at(i).trimmed().toLower();
        const auto field = fieldKeys().constFind(key);
        if (field == fieldKeys().constEnd()) {
            if (informationalKeys().contains(key) || key.isEmpty())
                continue;
            return ReadResult{{},
                              QStringLiteral("%1: line %2: unknown column %3 (the columns are mac, ip, netmask, "
                                             "gateway, name, mode)")
                                  .arg(name)
                                  .arg(headerLine)
                                  .arg(quoteInput(header.at(i)))};
        }
        if (seen.contains(*field))
            return ReadResult{
                {}, QStringLiteral("%1: line %2: column \"%3\" appears twice").arg(name).arg(headerLine).arg(key)};
        seen.insert(*field);
        columns[i] = *field;
    }
    if (!seen.contains(Mac))
        return ReadResult{{}, QStringLiteral("%1: line %2: there is no mac column").arg(name).arg(headerLine)};
    QVector<RawRow> raws;
    for (int r = 1; r < records.size(); ++r) {
        const auto& [line, fields] = records.at(r);
        RawRow raw;
        raw.line = line;
        const bool blank =
            std::all_of(fields.begin(), fields.end(), [](const QString& f) { return f.trimmed().isEmpty(); });
        if (blank)
            continue; // a spreadsheet's empty row
        if (fields.size() != header.size())
            return ReadResult{{},
                              QStringLiteral("%1: line %2: %3 fields where the header has %4")
                                  .arg(name)
                                  .arg(line)
                                  .arg(fields.size())
                                  .arg(header.size())};
        for (int c = 0; c < fields.size(); ++c) {
            if (columns.at(c) >= 0) {
                raw.values[columns.at(c)] = fields.at(c);
                raw.present[columns.at(c)] = true;
            }
        }
        raws << raw;
    }
    return readRows(raws, name, "line");
}

} // namespace

QString quoteInput(const QString& text)
{
    constexpr int kMaxQuoted = 40;
    const bool cut = text.size() > kMaxQuoted;
    return QLatin1Char('"') + terminalText(cut ? text.left(kMaxQuoted) : text) +
           (cut ? QStringLiteral("\"\u2026") : QStringLiteral("\""));
}

QString csvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

ReadResult parse(const QByteArray& input, const QString& name)
{
    QByteArray bytes = input;
    // A byte order mark, as spreadsheets save UTF-8.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QByteArray start = bytes.trimmed().left(1);
    if (start == "[" || start == "{")
        return readJson(bytes, name);
    return readCsv(bytes, name);
}

ReadResult read(const QString& path)
{
    QByteArray bytes;
    QString failure;
    if (!devicelist::readBytes(path, bytes, failure))
        return ReadResult{{}, QStringLiteral("%1: %2").arg(path, failure)};
    return parse(bytes, path);
}

QString contradiction(const QVector<PlanRow>& rows)
{
    QHash<quint64, int> macRows;
    QHash<quint32, const PlanRow*> addressRows;
    for (const PlanRow& row : rows) {
        const quint64 mac = macKey(row.mac);
        if (macRows.contains(mac))
            return QStringLiteral("%1 is given in rows %2 and %3")
                .arg(macText(row.mac))
                .arg(macRows.value(mac))
                .arg(row.line);
        macRows.insert(mac, row.line);
        // A DHCP row keeps its address, whatever it says.
        if (row.ip.isEmpty() || row.mode == PlanRow::Mode::Dhcp)
            continue;
        Ipv4Address address;
        Ipv4Address::parse(row.ip, address);
        if (const PlanRow* other = addressRows.value(address.number()))
            return QStringLiteral("%1 is given to %2 (row %3) and %4 (row %5)")
                .arg(address.toString(), macText(other->mac))
                .arg(other->line)
                .arg(macText(row.mac))
                .arg(row.line);
        addressRows.insert(address.number(), &row);
    }
    return QString();
}

QByteArray writeCsv(const QVector<RowPlan>& rows, bool outcomes)
{
    QString text = QStringLiteral("mac,ip,netmask,gateway,name");
    if (outcomes)
        text += QStringLiteral(",outcome,detail");
    text += QStringLiteral("\r\n");
    for (const RowPlan& plan : rows) {
        const bool known = plan.hasWanted;
        QStringList fields{macText(plan.row.mac), known ? plan.wanted.ip.toString() : plan.row.ip,
                           known ? plan.wanted.netmask.toString() : plan.row.netmask,
                           known ? plan.wanted.gateway.toString() : plan.row.gateway, plan.row.name};
        if (outcomes)
            fields << reasonCode(plan.reason) << plan.text;
        for (QString& field : fields)
            field = csvField(field);
        text += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

} // namespace planfile
