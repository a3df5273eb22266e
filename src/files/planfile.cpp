// SPDX-License-Identifier: GPL-3.0-or-later
#include "planfile.h"

#include "configcheck.h"
#include "devicelist.h"
#include "displaytext.h"
#include "ipcell.h"
#include "planschema.h"
#include "strictjson.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTextCodec>

namespace planfile {

namespace {

using planschema::Field;
constexpr int kFields = int(Field::Count);

struct RawRow {
    int line = 0;
    QString values[kFields];
    // The key each field was given by, so a field given twice is told.
    QString keys[kFields];

    QString& operator[](Field field) { return values[int(field)]; }
    const QString& operator[](Field field) const { return values[int(field)]; }
};

// The row's own checks; empty when it passes, else why not.
QString checkRow(const RawRow& raw, PlanRow& row)
{
    for (int f = 0; f < kFields; ++f) {
        if (raw.values[f].contains(QChar(0)))
            return QStringLiteral("the %1 holds a NUL byte").arg(planschema::fieldName(Field(f)));
    }
    const QString mac = raw[Field::Mac].trimmed();
    if (!parseMac(mac, row.mac) || !isUnicastMac(row.mac))
        return QStringLiteral("%1 is not the MAC address of a device").arg(quoteInput(mac));
    row.line = raw.line;
    if (!raw[Field::Action].trimmed().isEmpty() && !parseAction(raw[Field::Action], row.action))
        return QStringLiteral("%1 is no action (set, reboot or restore)").arg(quoteInput(raw[Field::Action]));
    // A report says how each row ended: a reboot or restore that was applied is not done again.
    row.doneBefore = raw[Field::Reason].trimmed().toLower() == QLatin1String("applied");
    const QString mode = raw[Field::Mode].trimmed().toLower();
    if (mode == QLatin1String("dhcp"))
        row.mode = PlanRow::Mode::Dhcp;
    else if (mode == QLatin1String("static ip") || mode == QLatin1String("static"))
        row.mode = PlanRow::Mode::Static;
    else if (!mode.isEmpty())
        return QStringLiteral("%1 is no address mode (DHCP or Static IP)").arg(quoteInput(raw[Field::Mode]));
    // The IP cell of a window file carries the mode after the address.
    const QString ipCell = raw[Field::Ip].trimmed();
    if (!ipCell.isEmpty()) {
        IpCell cell;
        if (!readIpCell(ipCell, cell))
            return QStringLiteral("this ip is unavailable (%1)").arg(quoteInput(ipCell));
        row.ip = cell.addressText;
        if (cell.hasMode && row.mode == PlanRow::Mode::Unknown)
            row.mode = cell.dhcp ? PlanRow::Mode::Dhcp : PlanRow::Mode::Static;
    }
    row.netmask = raw[Field::Netmask].trimmed();
    row.gateway = raw[Field::Gateway].trimmed();
    const AddressCheck check = checkGivenAddresses(row.ip, row.netmask, row.gateway);
    if (!check.ok()) {
        const QString& given = check.problem == AddressCheck::Problem::Netmask   ? row.netmask
                               : check.problem == AddressCheck::Problem::Gateway ? row.gateway
                                                                                 : row.ip;
        return QStringLiteral("%1 (%2)").arg(check.plainText(), quoteInput(given));
    }
    // A name's length is judged with the device in view: the name it reports, whatever its length,
    // is no new name.
    row.name = raw[Field::Name];
    if (!raw[Field::NameHex].trimmed().isEmpty()) {
        if (!planschema::readNameHex(raw[Field::NameHex], row.nameBytes))
            return QStringLiteral("%1 is not the bytes of a name in hexadecimal (at most 64, no NUL)")
                .arg(quoteInput(raw[Field::NameHex]));
        row.nameBytesGiven = true;
    }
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

// The key a read-past field is known by: its spelling in any case, without white space around it.
QString infoKey(const QString& key)
{
    return key.trimmed().toLower();
}

// A document or line from a newer program, whose fields may mean what this one cannot tell; or one
// that gives its schema twice (in two cases), which cannot be told either.
bool newerSchema(const QJsonObject& object, QString& failure)
{
    QJsonValue schema;
    QString given;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (infoKey(it.key()) != QLatin1String("schema"))
            continue;
        if (!given.isNull()) {
            failure =
                QStringLiteral("the schema is given twice (%1 and %2)").arg(quoteInput(given), quoteInput(it.key()));
            return true;
        }
        given = it.key();
        schema = it.value();
    }
    if (!schema.isDouble() || schema.toDouble() <= planschema::kSchema)
        return false;
    failure = QStringLiteral("schema %1 is newer than this program reads (%2)")
                  .arg(schema.toDouble())
                  .arg(planschema::kSchema);
    return true;
}

// One object of a JSON plan; false, with why, for a key that is neither plan nor information, or a
// field given twice (under two keys, or two languages' keys).
bool rawOfObject(const QJsonObject& object, int line, RawRow& raw, QString& failure)
{
    raw.line = line;
    if (newerSchema(object, failure))
        return false;
    // What is read past is still said once: two spellings of it are two meanings of the row.
    QHash<QString, QString> information;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        Field field = Field::Mac;
        if (!planschema::fieldOfKey(it.key(), field)) {
            if (planschema::isInformational(it.key())) {
                const QString key = infoKey(it.key());
                if (information.contains(key)) {
                    failure = QStringLiteral("the %1 is given twice (%2 and %3)")
                                  .arg(key, quoteInput(information.value(key)), quoteInput(it.key()));
                    return false;
                }
                information.insert(key, it.key());
                continue;
            }
            failure = QStringLiteral("unknown key %1").arg(quoteInput(it.key()));
            return false;
        }
        QString& seen = raw.keys[int(field)];
        if (!seen.isNull()) {
            failure = QStringLiteral("the %1 is given twice (%2 and %3)")
                          .arg(planschema::fieldName(field), quoteInput(seen), quoteInput(it.key()));
            return false;
        }
        seen = it.key();
        // A report's reason is a word; the rest are texts.
        if (!it.value().isString() && !it.value().isNull()) {
            failure = QStringLiteral("%1 is not a text").arg(quoteInput(it.key()));
            return false;
        }
        raw[field] = it.value().toString();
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

// Why a JSON text is refused, naming the row or line a key was given twice in.
QString jsonFailure(const strictjson::Failure& failure, const QString& name, const char* unit, int line)
{
    if (failure.kind == strictjson::Failure::Kind::DuplicateKey) {
        const QString what = QStringLiteral("the key %1 is given twice").arg(quoteInput(failure.key));
        if (failure.row > 0)
            return QStringLiteral("%1: row %2: %3").arg(name).arg(failure.row).arg(what);
        return QStringLiteral("%1: %2 %3: %4").arg(name, QLatin1String(unit)).arg(line).arg(what);
    }
    return QStringLiteral("%1: %2 %3: not JSON (%4 at byte %5)")
        .arg(name, QLatin1String(unit))
        .arg(line)
        .arg(failure.message)
        .arg(failure.offset);
}

ReadResult readJson(const QByteArray& bytes, const QString& name)
{
    QJsonValue document;
    strictjson::Failure failure;
    const bool whole = strictjson::parse(bytes, document, failure);
    // A key twice, or nesting past the bound, refuses the file: it is no JSON lines either.
    if (!whole && failure.kind != strictjson::Failure::Kind::Syntax)
        return ReadResult{{}, jsonFailure(failure, name, "line", failure.line)};
    // An object with a MAC is a row: JSON lines of one line, as list writes it for one device.
    bool hasMac = false;
    if (whole && document.isObject()) {
        // One object to walk: iterators of two temporary copies point into objects already gone.
        const QJsonObject object = document.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            Field field = Field::Name;
            hasMac = hasMac || (planschema::fieldOfKey(it.key(), field) && field == Field::Mac);
        }
    }
    if (hasMac) {
        // Where the row starts: the line of its first non-blank byte.
        int lead = 0;
        while (lead < bytes.size() && QChar::isSpace(uchar(bytes.at(lead))))
            ++lead;
        const int line = 1 + int(bytes.left(lead).count('\n'));
        RawRow raw;
        QString rowFailure;
        if (!rawOfObject(document.toObject(), line, raw, rowFailure))
            return ReadResult{{}, QStringLiteral("%1: line %2: %3").arg(name).arg(line).arg(rowFailure)};
        return readRows({raw}, name, "line");
    }
    if (whole) {
        if (document.isArray())
            return readJsonArray(document.toArray(), name);
        if (!document.isObject())
            return ReadResult{
                {}, QStringLiteral("%1: no rows (a list, or an object with \"devices\" or \"rows\")").arg(name)};
        // The command line's own documents: list's devices, apply's rows.
        const QJsonObject object = document.toObject();
        QString schemaFailure;
        if (newerSchema(object, schemaFailure))
            return ReadResult{{}, QStringLiteral("%1: %2").arg(name, schemaFailure)};
        // One list of rows: list's devices or a report's rows, never both, nor one in two cases; and
        // beside it only what those documents carry (a key such as "action" here would be read past).
        static const QSet<QString> head{QStringLiteral("schema"), QStringLiteral("host"), QStringLiteral("time"),
                                        QStringLiteral("command"), QStringLiteral("dry_run")};
        QString lists;
        QString unknown;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            const QString key = infoKey(it.key());
            if (head.contains(key))
                continue;
            if (key != QLatin1String("devices") && key != QLatin1String("rows")) {
                unknown = unknown.isNull() ? it.key() : unknown;
                continue;
            }
            if (!lists.isNull())
                return ReadResult{{},
                                  QStringLiteral("%1: both %2 and %3 are given: which rows are meant cannot be told")
                                      .arg(name, quoteInput(lists), quoteInput(it.key()))};
            lists = it.key();
        }
        if (lists.isNull() || !object.value(lists).isArray())
            return ReadResult{
                {}, QStringLiteral("%1: no rows (a list, or an object with \"devices\" or \"rows\")").arg(name)};
        if (!unknown.isNull())
            return ReadResult{{}, QStringLiteral("%1: unknown key %2 beside the rows").arg(name, quoteInput(unknown))};
        return readJsonArray(object.value(lists).toArray(), name);
    }
    // JSON lines: one object a line.
    QVector<RawRow> raws;
    const QList<QByteArray> lines = bytes.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        QJsonValue doc;
        strictjson::Failure lineFailure;
        const bool read = strictjson::parse(line, doc, lineFailure);
        if (!read && lineFailure.kind != strictjson::Failure::Kind::Syntax)
            return ReadResult{{}, jsonFailure(lineFailure, name, "line", i + 1)};
        if (!read && !raws.isEmpty())
            return ReadResult{{}, jsonFailure(lineFailure, name, "line", i + 1)};
        if (!read || !doc.isObject()) {
            if (raws.isEmpty())
                return ReadResult{
                    {}, QStringLiteral("%1: not JSON (%2 at byte %3)").arg(name, failure.message).arg(failure.offset)};
            return ReadResult{{}, QStringLiteral("%1: line %2 is not a JSON object").arg(name).arg(i + 1)};
        }
        RawRow raw;
        QString rowFailure;
        if (!rawOfObject(doc.toObject(), i + 1, raw, rowFailure))
            return ReadResult{{}, QStringLiteral("%1: line %2: %3").arg(name).arg(i + 1).arg(rowFailure)};
        raws << raw;
    }
    return readRows(raws, name, "line");
}

enum class CsvProblem { None, QuoteNeverEnds, Nul };

// RFC 4180 over the whole text: quoted fields may hold separators, quotes (doubled) and line breaks.
// Each record keeps the line it starts on. A quote that never ends, or a NUL anywhere, is a problem
// with its line.
CsvProblem splitCsv(const QString& text, QVector<QPair<int, QStringList>>& records, int& badLine)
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
        if (c.isNull()) {
            badLine = line;
            return CsvProblem::Nul;
        }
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
        return CsvProblem::QuoteNeverEnds;
    }
    if (!field.isEmpty() || !fields.isEmpty() || any)
        endRecord();
    return CsvProblem::None;
}

bool validUtf8(const QByteArray& bytes)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

ReadResult readCsv(const QByteArray& bytes, const QString& name)
{
    // Bytes that are not UTF-8 (a spreadsheet saved in a Western or Chinese locale) would be read as
    // U+FFFD and sent so: the file is refused, naming the first line that holds them.
    if (!validUtf8(bytes)) {
        const QList<QByteArray> lines = bytes.split('\n');
        int line = 1;
        while (line < lines.size() && validUtf8(lines.at(line - 1)))
            ++line;
        return ReadResult{{},
                          QStringLiteral("%1: line %2: not UTF-8 (save the file as UTF-8, or give a name's "
                                         "bytes in name_hex)")
                              .arg(name)
                              .arg(line)};
    }
    QVector<QPair<int, QStringList>> records;
    int badLine = 0;
    // Decoded whole: a NUL is a fault of the file to be named, not the end of its text.
    switch (splitCsv(QString::fromUtf8(bytes.constData(), bytes.size()), records, badLine)) {
    case CsvProblem::QuoteNeverEnds:
        return ReadResult{{}, QStringLiteral("%1: line %2: a quoted field does not end").arg(name).arg(badLine)};
    case CsvProblem::Nul:
        return ReadResult{{}, QStringLiteral("%1: line %2: a field holds a NUL byte").arg(name).arg(badLine)};
    case CsvProblem::None:
        break;
    }
    if (records.isEmpty())
        return ReadResult{{}, QStringLiteral("%1: the file is empty").arg(name)};
    const auto& [headerLine, header] = records.first();
    QVector<int> columns(header.size(), -1); // column -> field, or -1 for information
    QSet<int> seen;
    QSet<QString> information;
    for (int i = 0; i < header.size(); ++i) {
        const QString key = header.at(i).trimmed().toLower();
        Field field = Field::Mac;
        if (!planschema::fieldOfKey(key, field)) {
            if (key.isEmpty())
                continue;
            if (planschema::isInformational(key)) {
                if (information.contains(key))
                    return ReadResult{
                        {},
                        QStringLiteral("%1: line %2: column \"%3\" appears twice").arg(name).arg(headerLine).arg(key)};
                information.insert(key);
                continue;
            }
            return ReadResult{{},
                              QStringLiteral("%1: line %2: unknown column %3 (the columns are mac, action, ip, "
                                             "netmask, gateway, name, name_hex, mode)")
                                  .arg(name)
                                  .arg(headerLine)
                                  .arg(quoteInput(header.at(i)))};
        }
        if (seen.contains(int(field)))
            return ReadResult{
                {}, QStringLiteral("%1: line %2: column \"%3\" appears twice").arg(name).arg(headerLine).arg(key)};
        seen.insert(int(field));
        columns[i] = int(field);
    }
    if (!seen.contains(int(Field::Mac)))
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
            if (columns.at(c) >= 0)
                raw.values[columns.at(c)] = fields.at(c);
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
        if (row.action != PlanRow::Action::Set || row.ip.isEmpty() || row.mode == PlanRow::Mode::Dhcp)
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

} // namespace planfile
