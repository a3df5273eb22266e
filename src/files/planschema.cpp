// SPDX-License-Identifier: GPL-3.0-or-later
#include "planschema.h"

#include "deviceregistry.h"
#include "senddata.h"
#include "timetext.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSysInfo>
#include <QTextCodec>

#include <algorithm>

namespace planschema {

namespace {

// Keys and columns a plan is read from, lower-cased: the command line's own, the column titles of a
// window file in both interface languages, and the outcome column of reports before it was "reason".
const QHash<QString, Field>& fieldKeys()
{
    // The keys must be in lower case, since fieldOfKey lowers what it looks up. Several keys may
    // lead to one field, but the plan readers refuse a row or header that uses two of them, such
    // as "ip" beside "ip address".
    static const QHash<QString, Field> keys{
        {QStringLiteral("mac"), Field::Mac},
        {QStringLiteral("action"), Field::Action},
        {QStringLiteral("ip"), Field::Ip},
        {QStringLiteral("ip address"), Field::Ip},
        {QStringLiteral("ip地址"), Field::Ip},
        {QStringLiteral("netmask"), Field::Netmask},
        {QStringLiteral("子网掩码"), Field::Netmask},
        {QStringLiteral("gateway"), Field::Gateway},
        {QStringLiteral("网关"), Field::Gateway},
        {QStringLiteral("name"), Field::Name},
        {QStringLiteral("device_name"), Field::Name},
        {QStringLiteral("name_hex"), Field::NameHex},
        {QStringLiteral("mode"), Field::Mode},
        {QStringLiteral("reason"), Field::Reason},
        {QStringLiteral("outcome"), Field::Reason},
    };
    return keys;
}

// This computer holding the address outranks a plain conflict, so a row with both flags set reads
// "this-computer" and not "yes". No conflict gives an empty cell.
QString conflictWord(const DeviceRow& row)
{
    if (row.thisComputer)
        return QStringLiteral("this-computer");
    return row.conflict ? QStringLiteral("yes") : QString();
}

// What a plan row sends as its name, as text and, for bytes that are not UTF-8, in hexadecimal: the
// new name, the device's own (cut as the frame carries it), or what the row gave when nothing was
// planned.
QPair<QString, QString> sentName(const RowPlan& plan)
{
    // Only a Set row has a name to show; any other action gives two empty texts, whatever the
    // row's name column held.
    if (plan.row.action != PlanRow::Action::Set)
        return {};
    const PlanRow& row = plan.row;
    QByteArray bytes;
    // A planned name comes first, unless it was refused as too long: then the report falls back to
    // what the row itself gave. The row's bytes count only when its text is empty or says the
    // same. With name_hex 616263, the name "abc" agrees and the bytes are used; the name "abx"
    // does not, and the text is returned alone.
    if (plan.hasWanted && plan.reason != RowReason::NameTooLong)
        bytes = plan.nameBytes;
    else if (row.nameBytesGiven && (row.name.isEmpty() || row.name == QString::fromUtf8(row.nameBytes)))
        bytes = row.nameBytes;
    else
        return {row.name, QString()};
    // The second text stays empty for a name that is UTF-8. The report writers go by that
    // emptiness to decide whether name_hex is written.
    return {QString::fromUtf8(bytes), isUtf8(bytes) ? QString() : nameHex(bytes)};
}

QString sentAddress(const RowPlan& plan, const Ipv4Address& wanted, const QString& given)
{
    if (plan.row.action != PlanRow::Action::Set)
        return QString();
    // Without planned settings the row's own text is repeated as given, so an empty value stays
    // empty in the report.
    return plan.hasWanted ? wanted.toString() : given;
}

} // namespace

// Stricter than the check a CSV file gets in planfile: the bytes must come back unchanged from a
// trip through QString. EF BB BF 41 decodes to "A", which encodes to 41 alone, so it fails here.
// Empty bytes pass.
bool isUtf8(const QByteArray& bytes)
{
    // The state makes the codec count what it could not decode. A character cut off at the end,
    // such as E4 B8 without its third byte, shows up in remainingChars and not as an invalid one.
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    // Valid UTF-8 is not enough: read as text, a leading byte order mark is dropped, and the text
    // would no longer carry the bytes.
    return state.invalidChars == 0 && state.remainingChars == 0 && QString::fromUtf8(bytes).toUtf8() == bytes;
}

// settingsOfJson reads this object back, so the keys and the exact spelling "DHCP" must stay the
// same in both.
QJsonObject settingsJson(const DeviceSettings& s)
{
    QJsonObject o{{QStringLiteral("ip"), s.ip.toString()},
                  {QStringLiteral("netmask"), s.netmask.toString()},
                  {QStringLiteral("gateway"), s.gateway.toString()},
                  {QStringLiteral("name"), s.name()},
                  {QStringLiteral("mode"), s.dhcp ? QStringLiteral("DHCP") : QStringLiteral("Static IP")}};
    // The name is always written as text too; the bytes are added only where that text would lose
    // them.
    if (!isUtf8(s.nameBytes))
        o.insert(QStringLiteral("name_hex"), nameHex(s.nameBytes));
    return o;
}

DeviceSettings settingsOfJson(const QJsonObject& values)
{
    DeviceSettings s;
    Ipv4Address::parse(values.value(QStringLiteral("ip")).toString(), s.ip);
    Ipv4Address::parse(values.value(QStringLiteral("netmask")).toString(), s.netmask);
    Ipv4Address::parse(values.value(QStringLiteral("gateway")).toString(), s.gateway);
    // The exact bytes where the text could not carry them.
    const QString hex = values.value(QStringLiteral("name_hex")).toString();
    // readNameHex may already have filled nameBytes when it refuses a NUL; the fallback to the
    // text then assigns over them.
    if (hex.trimmed().isEmpty() || !readNameHex(hex, s.nameBytes))
        s.nameBytes = values.value(QStringLiteral("name")).toString().toUtf8();
    // The comparison is exact: a missing mode, or "dhcp" in lower case, reads as a static address.
    // checkRow, which reads plans people write, ignores case instead.
    s.dhcp = values.value(QStringLiteral("mode")).toString() == QLatin1String("DHCP");
    return s;
}

// White space around the key and its case do not matter: " IP Address " finds Field::Ip. For an
// unknown key, field is left as the caller set it.
bool fieldOfKey(const QString& key, Field& field)
{
    const auto it = fieldKeys().constFind(key.trimmed().toLower());
    if (it == fieldKeys().constEnd())
        return false;
    field = *it;
    return true;
}

// The readers ask this only after fieldOfKey has failed, and refuse a key that neither knows. A
// key added to the rows written below therefore has to be in one of the two tables, or this
// program's own lists and reports can no longer be read as plans.
bool isInformational(const QString& key)
{
    static const QSet<QString> keys{
        QStringLiteral("model"),        QStringLiteral("model_number"), QStringLiteral("version"),
        QStringLiteral("版本号"),       QStringLiteral("index"),        QStringLiteral("索引"),
        QStringLiteral("adapter"),      QStringLiteral("conflict"),     QStringLiteral("this_computer"),
        QStringLiteral("first_seen"),   QStringLiteral("last_seen"),    QStringLiteral("schema"),
        QStringLiteral("host"),         QStringLiteral("time"),         QStringLiteral("site"),
        QStringLiteral("collected_at"), QStringLiteral("row"),          QStringLiteral("result"),
        QStringLiteral("detail"),       QStringLiteral("text"),         QStringLiteral("notes"),
        QStringLiteral("was"),          QStringLiteral("event"),        QStringLiteral("device"),
    };
    return keys.contains(key.trimmed().toLower());
}

QString fieldName(Field field)
{
    // Indexed by the value of Field, so the order must follow that enum. A field added there
    // without a name here would leave a null entry, as the array is sized by Field::Count.
    static const char* const names[int(Field::Count)] = {"MAC",  "action",   "IP address", "netmask", "gateway",
                                                         "name", "name_hex", "mode",       "reason"};
    return QLatin1String(names[int(field)]);
}

QString nameHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// Reads back what nameHex writes, in either case of the letters. Empty text passes and gives empty
// bytes, so callers that take empty as "not given" test for it first.
bool readNameHex(const QString& text, QByteArray& bytes)
{
    const QString hex = text.trimmed();
    // These checks must come before fromHex, which skips characters that are not hexadecimal
    // instead of failing. "c3 28" is refused for its inner space; only white space at the ends is
    // trimmed. Each byte takes two digits, hence the even length and the doubled limit.
    if (hex.size() % 2 != 0 || hex.size() > 2 * wire::kNewNameSize ||
        !std::all_of(hex.cbegin(), hex.cend(),
                     [](QChar c) { return QStringLiteral("0123456789abcdefABCDEF").contains(c); }))
        return false;
    // The bytes are written before the NUL test, so they mean something only when the result is
    // true.
    bytes = QByteArray::fromHex(hex.toLatin1());
    return !bytes.contains('\0');
}

bool DeviceRow::needsNameHex() const
{
    return !isUtf8(nameBytes);
}

DeviceRow deviceRow(const DeviceRegistry& registry, const device_entry& entry)
{
    const senddata d = senddataFromInfo(entry.info);
    DeviceRow v;
    v.name = d.device_name;
    v.nameBytes = recordNameBytes(entry.info);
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
    // An entry without a handle gets an empty adapter name.
    v.adapter = entry.target.handle ? entry.target.handle->adapterName() : QString();
    // Everything known to use this entry's address, where this computer is listed under a key of
    // its own. More than one user is a conflict, so a device sharing its address with this
    // computer sets both flags.
    const std::vector<quint64> users = registry.addresses().usersOf(DeviceRegistry::placeOf(entry));
    v.conflict = users.size() > 1;
    v.thisComputer = std::find(users.begin(), users.end(), AddressIndex::kThisComputer) != users.end();
    v.firstSeen = isoTimeOfMonotonic(entry.firstSeenMs);
    v.lastSeen = isoTimeOfMonotonic(entry.capturedMs);
    v.ipValue = Ipv4Address::fromBytes(entry.info.ip).number();
    return v;
}

// Only the settings, name, model and version depend on before; the MAC, adapter, conflict and time
// are the event's own and the same for both sides. firstSeen is not filled in.
DeviceRow deviceRow(const DeviceEvent& event, bool before)
{
    const DeviceValues& values = before ? event.before() : event.after;
    DeviceRow v;
    v.name = values.name();
    v.nameBytes = values.nameBytes();
    v.model = values.model();
    v.version = values.version();
    v.ip = values.ip.toString();
    v.mode = values.dhcp ? QStringLiteral("DHCP") : QStringLiteral("Static IP");
    v.netmask = values.netmask.toString();
    v.gateway = values.gateway.toString();
    v.mac = macText(event.mac);
    v.adapter = event.adapter;
    v.conflict = event.kind == DeviceEventKind::Conflict;
    // The text looked for is the same word that conflictWord writes. Here it counts only when the
    // event is itself a conflict.
    v.thisComputer = v.conflict && event.others.contains(QStringLiteral("this-computer"));
    v.lastSeen = isoTimeOfMonotonic(event.capturedMs);
    v.ipValue = values.ip.number();
    return v;
}

QStringList deviceColumns(bool withNameHex)
{
    // deviceCells must give its cells in this same order, because deviceJson and deviceCsv pair
    // the two by position alone. name_hex stays last, so that leaving it out moves no other
    // column.
    QStringList columns{"name",    "model", "version", "ip",       "mode",       "netmask",
                        "gateway", "mac",   "adapter", "conflict", "first_seen", "last_seen"};
    if (withNameHex)
        columns << QStringLiteral("name_hex");
    return columns;
}

QStringList deviceCells(const DeviceRow& v, bool withNameHex)
{
    QStringList cells{v.name, v.model,   v.version,       v.ip,        v.mode,    v.netmask, v.gateway,
                      v.mac,  v.adapter, conflictWord(v), v.firstSeen, v.lastSeen};
    // A name that needs no bytes still gets an empty cell: readCsv refuses a record whose field
    // count differs from the header's, and checkRow takes an empty name_hex as not given.
    if (withNameHex)
        cells << (v.needsNameHex() ? nameHex(v.nameBytes) : QString());
    return cells;
}

QVector<QPair<QString, QString>> reportedFields(const DeviceRow& v)
{
    // Times and conflict are left out, so two rows that differ only in when the device was seen
    // give equal lists.
    QVector<QPair<QString, QString>> fields{
        {QStringLiteral("name"), v.name},       {QStringLiteral("model"), v.model},
        {QStringLiteral("version"), v.version}, {QStringLiteral("ip"), v.ip},
        {QStringLiteral("mode"), v.mode},       {QStringLiteral("netmask"), v.netmask},
        {QStringLiteral("gateway"), v.gateway}, {QStringLiteral("mac"), v.mac},
        {QStringLiteral("adapter"), v.adapter},
    };
    // Two names that are not UTF-8 can read alike: their bytes tell them apart.
    if (v.needsNameHex())
        fields.append({QStringLiteral("name_hex"), nameHex(v.nameBytes)});
    return fields;
}

QJsonObject deviceJson(const DeviceRow& v)
{
    QJsonObject o;
    const QStringList columns = deviceColumns(false);
    const QStringList cells = deviceCells(v, false);
    for (int i = 0; i < columns.size(); ++i)
        o.insert(columns.at(i), cells.at(i));
    // This replaces the text the loop stored under the same key ("yes", "this-computer" or empty)
    // with a boolean, so it has to come after the loop.
    o.insert(QStringLiteral("conflict"), v.conflict);
    o.insert(QStringLiteral("this_computer"), v.thisComputer);
    if (v.needsNameHex())
        o.insert(QStringLiteral("name_hex"), nameHex(v.nameBytes));
    return o;
}

QByteArray deviceCsv(const QVector<DeviceRow>& rows)
{
    // One name that needs its bytes gives every row the name_hex column, since header and rows
    // must have the same width.
    const bool hex = std::any_of(rows.begin(), rows.end(), [](const DeviceRow& r) { return r.needsNameHex(); });
    QString text = deviceColumns(hex).join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (const DeviceRow& row : rows) {
        QStringList cells = deviceCells(row, hex);
        for (QString& cell : cells)
            cell = csvField(cell);
        text += cells.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

QJsonObject documentHead()
{
    return QJsonObject{{QStringLiteral("schema"), kSchema},
                       {QStringLiteral("host"), QSysInfo::machineHostName()},
                       {QStringLiteral("time"), isoNow()}};
}

QByteArray listJson(const QVector<DeviceRow>& rows)
{
    QJsonArray array;
    for (const DeviceRow& row : rows)
        array.append(deviceJson(row));
    QJsonObject document = documentHead();
    document.insert(QStringLiteral("devices"), array);
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

QByteArray listJsonLines(const QVector<DeviceRow>& rows)
{
    // Taken once before the loop, so all lines carry the same time. Each line holds the whole head
    // and can be read alone; its keys are informational, so they are read past in a row.
    const QJsonObject head = documentHead();
    QByteArray text;
    for (const DeviceRow& row : rows) {
        QJsonObject line = deviceJson(row);
        for (auto it = head.constBegin(); it != head.constEnd(); ++it)
            line.insert(it.key(), it.value());
        // The compact form keeps an object on one line, which the reader needs because it parses
        // JSON lines one by one.
        text += QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    }
    return text;
}

// readJson accepts only the head's keys, command and dry_run beside the rows. Another key added at
// this level would make it refuse the report as a plan.
QJsonObject reportDocument(const QString& command, bool dryRun, const QVector<RowPlan>& rows)
{
    QJsonObject document = documentHead();
    document.insert(QStringLiteral("command"), command);
    document.insert(QStringLiteral("dry_run"), dryRun);
    QJsonArray array;
    for (const RowPlan& row : rows)
        array.append(reportJson(row));
    document.insert(QStringLiteral("rows"), array);
    return document;
}

QJsonObject reportJson(const RowPlan& row)
{
    QJsonObject o;
    o.insert(QStringLiteral("row"), row.row.line);
    o.insert(QStringLiteral("mac"), macText(row.row.mac));
    o.insert(QStringLiteral("action"), actionCode(row.row.action));
    o.insert(QStringLiteral("ip"), sentAddress(row, row.wanted.ip, row.row.ip));
    o.insert(QStringLiteral("netmask"), sentAddress(row, row.wanted.netmask, row.row.netmask));
    o.insert(QStringLiteral("gateway"), sentAddress(row, row.wanted.gateway, row.row.gateway));
    const QPair<QString, QString> name = sentName(row);
    o.insert(QStringLiteral("name"), name.first);
    if (!name.second.isEmpty())
        o.insert(QStringLiteral("name_hex"), name.second);
    o.insert(QStringLiteral("mode"), row.modeText());
    // When a report is read back as a plan, checkRow compares this value with "applied" to set
    // doneBefore.
    o.insert(QStringLiteral("reason"), reasonCode(row.reason));
    o.insert(QStringLiteral("text"), row.text);
    if (!row.notes.isEmpty())
        o.insert(QStringLiteral("notes"), QJsonArray::fromStringList(row.notes));
    // The settings before the change, present only for a device that was found. A plan reader goes
    // past "was", so reading a report back takes the values above and not these.
    if (row.found)
        o.insert(QStringLiteral("was"), settingsJson(row.current));
    return o;
}

QByteArray reportCsv(const QVector<RowPlan>& rows, bool withReasons)
{
    // As in deviceCsv, one row with bytes to show adds the column for all.
    const bool hex =
        std::any_of(rows.begin(), rows.end(), [](const RowPlan& row) { return !sentName(row).second.isEmpty(); });
    QStringList header{"mac", "action", "ip", "netmask", "gateway", "name", "mode"};
    if (hex)
        header << QStringLiteral("name_hex");
    if (withReasons)
        header << QStringLiteral("reason") << QStringLiteral("text");
    QString text = header.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (const RowPlan& row : rows) {
        const QPair<QString, QString> name = sentName(row);
        QStringList fields{macText(row.row.mac),
                           actionCode(row.row.action),
                           sentAddress(row, row.wanted.ip, row.row.ip),
                           sentAddress(row, row.wanted.netmask, row.row.netmask),
                           sentAddress(row, row.wanted.gateway, row.row.gateway),
                           name.first,
                           row.modeText()};
        // These additions must follow the order of the header's: name_hex, then reason and text.
        if (hex)
            fields << name.second;
        if (withReasons)
            fields << reasonCode(row.reason) << row.text;
        for (QString& field : fields)
            field = csvField(field);
        text += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

// A comma, quote or line feed left bare would be taken by splitCsv as structure, and a bare
// carriage return would be dropped. Other text is returned unchanged.
QString csvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added, or the outer ones would be doubled
    // too: a "b", c becomes "a ""b"", c".
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace planschema
