/*
 * Reads a whole apply file into memory and turns it into checked rows, or into one failure text.
 * The first byte that is not blank picks the reader: a bracket or brace means JSON, anything else
 * CSV. Both readers fill one ApplyRow per device and pass it through the same checkRow, which
 * parses the MAC, rewrites its text and tests the addresses and the name. Reading stops at the
 * first problem, and rows gathered before it stay in the result, so a caller must test ok() before
 * using them.
 */
#include "applyrows.h"

#include "commandframes.h"
#include "configcheck.h"
#include "devicelist.h"
#include "ipcell.h"

#include <QJsonObject>
#include <QTextStream>

namespace {

// The address of a saved IP cell as written, without blanks or mode; empty for an empty cell (the
// device keeps its own). False when the cell holds anything but one address and its mode.
bool addressOfCell(const QString& cell, QString& address)
{
    if (cell.trimmed().isEmpty()) {
        address.clear();
        return true;
    }
    IpCell read;
    if (!readIpCell(cell, read))
        return false;
    address = read.addressText;
    return true;
}

// The row's own checks: a MAC that names one device, and addresses the dialog would take.
QString checkRow(ApplyRow& row)
{
    // The order matters: parseDialogMac fills row.mac, which isUnicastMac then tests. The message
    // quotes the text as it was given, before the next step rewrites it.
    if (!parseDialogMac(row.macText, row.mac) || !isUnicastMac(row.mac))
        return QStringLiteral("\"%1\" is not the MAC address of a device").arg(row.macText);
    row.macText = macText(row.mac);
    int failed = 0;
    const QString refusal = checkGivenAddresses(row.ip, row.netmask, row.gateway, &failed);
    if (!refusal.isEmpty()) {
        // failed is an index into this array, so its order must stay that of the arguments to
        // checkGivenAddresses: 2 quotes the gateway.
        const QString* texts[] = {&row.ip, &row.netmask, &row.gateway};
        return QStringLiteral("%1 (\"%2\")").arg(refusal, *texts[failed]);
    }
    // Both sizes are in UTF-8 bytes, not characters, so a name of 32 two-byte letters counts as
    // 64.
    if (row.hasName && deviceNameBytes(row.name).size() != row.name.toUtf8().size())
        return QStringLiteral("the name is longer than 63 bytes");
    return QString();
}

ApplyFile readJson(const QString& path, const QByteArray& bytes)
{
    ApplyFile file;
    const devicelist::ReadResult read = devicelist::parse(bytes);
    if (!read.ok()) {
        file.failure = QStringLiteral("%1: %2").arg(path, read.failure);
        return file;
    }
    int element = 0;
    for (const QJsonValue& value : read.rows) {
        ++element;
        if (!value.isObject()) {
            file.failure = QStringLiteral("%1: row %2 is not an object").arg(path).arg(element);
            return file;
        }
        const QJsonObject object = value.toObject();
        ApplyRow row;
        row.line = element;
        row.macText = object.value(QStringLiteral("MAC")).toString();
        const QString ipCell = object.value(QStringLiteral("IP Address")).toString();
        if (!addressOfCell(ipCell, row.ip)) {
            file.failure =
                QStringLiteral("%1: row %2: this ip is unavailable (\"%3\")").arg(path).arg(element).arg(ipCell);
            return file;
        }
        // A member that is missing or is not a string reads as empty text, which keeps the
        // device's current value.
        row.netmask = object.value(QStringLiteral("Netmask")).toString().trimmed();
        row.gateway = object.value(QStringLiteral("Gateway")).toString().trimmed();
        // Presence decides here: a "Device_name" of "" counts as a name, while readCsv takes an
        // empty name field as none given.
        row.hasName = object.contains(QStringLiteral("Device_name"));
        row.name = object.value(QStringLiteral("Device_name")).toString();
        const QString problem = checkRow(row);
        if (!problem.isEmpty()) {
            file.failure = QStringLiteral("%1: row %2: %3").arg(path).arg(element).arg(problem);
            return file;
        }
        file.rows.append(row);
    }
    return file;
}

ApplyFile readCsv(const QString& path, const QByteArray& bytes)
{
    ApplyFile file;
    QTextStream in(bytes);
    in.setCodec("UTF-8");
    QStringList header;
    int lineNumber = 0;
    // Position of each known column in the header, or -1 when absent, in the order of kNames. The
    // header "name,mac" gives columns[4] = 0 and columns[0] = 1.
    int columns[5] = {-1, -1, -1, -1, -1}; // mac, ip, netmask, gateway, name
    static const char* const kNames[5] = {"mac", "ip", "netmask", "gateway", "name"};
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // Blank lines are counted too, so reported numbers match the file.
        ++lineNumber;
        if (line.trimmed().isEmpty())
            continue;
        QStringList fields;
        if (!splitCsvLine(line, fields)) {
            file.failure = QStringLiteral("%1: line %2: a quoted field does not end").arg(path).arg(lineNumber);
            return file;
        }
        // splitCsvLine yields at least one field, so an empty header means that this is the first
        // line with text.
        if (header.isEmpty()) {
            header = fields;
            for (int i = 0; i < header.size(); ++i) {
                const QString name = header.at(i).trimmed().toLower();
                int known = -1;
                for (int k = 0; k < 5; ++k) {
                    if (name == QLatin1String(kNames[k]))
                        known = k;
                }
                if (known < 0) {
                    file.failure = QStringLiteral("%1: line %2: unknown column \"%3\" (the columns are mac, ip, "
                                                  "netmask, gateway, name)")
                                       .arg(path)
                                       .arg(lineNumber)
                                       .arg(header.at(i));
                    return file;
                }
                if (columns[known] >= 0) {
                    file.failure =
                        QStringLiteral("%1: line %2: column \"%3\" appears twice").arg(path).arg(lineNumber).arg(name);
                    return file;
                }
                columns[known] = i;
            }
            if (columns[0] < 0) {
                file.failure = QStringLiteral("%1: line %2: there is no mac column").arg(path).arg(lineNumber);
                return file;
            }
            continue;
        }
        // Equal counts keep fields.at() in the lambda below within range, since each stored column
        // is a header position. A trailing comma adds an empty field and so counts.
        if (fields.size() != header.size()) {
            file.failure = QStringLiteral("%1: line %2: %3 fields where the header has %4")
                               .arg(path)
                               .arg(lineNumber)
                               .arg(fields.size())
                               .arg(header.size());
            return file;
        }
        auto field = [&](int k) { return columns[k] >= 0 ? fields.at(columns[k]) : QString(); };
        ApplyRow row;
        row.line = lineNumber;
        row.macText = field(0).trimmed();
        row.ip = field(1).trimmed();
        row.netmask = field(2).trimmed();
        row.gateway = field(3).trimmed();
        row.hasName = columns[4] >= 0 && !field(4).isEmpty();
        row.name = field(4);
        const QString problem = checkRow(row);
        if (!problem.isEmpty()) {
            file.failure = QStringLiteral("%1: line %2: %3").arg(path).arg(lineNumber).arg(problem);
            return file;
        }
        file.rows.append(row);
    }
    if (header.isEmpty())
        file.failure = QStringLiteral("%1: the file is empty").arg(path);
    return file;
}

} // namespace

// Walks the line once, with quoted telling whether commas are text. The line a,"b ""c"", d" gives
// the two fields a and b "c", d.
bool splitCsvLine(const QString& line, QStringList& fields)
{
    fields.clear();
    QString field;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                    field.append(c);
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field.append(c);
            }
        } else if (c == QLatin1Char('"')) {
            // A quote may open in the middle of a field: ab"c,d" reads as abc,d.
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else if (c != QLatin1Char('\r')) {
            field.append(c);
        }
    }
    // The last field has no comma after it. Adding it here also gives an empty line its one empty
    // field.
    fields << field;
    return !quoted;
}

ApplyFile readApplyFile(const QString& path)
{
    ApplyFile result;
    QByteArray bytes;
    if (!devicelist::readBytes(path, bytes, result.failure)) {
        result.failure = QStringLiteral("%1: %2").arg(path, result.failure);
        return result;
    }
    // A device list saved by the window is JSON; anything else is read as CSV.
    const QByteArray start = bytes.trimmed().left(1);
    // trimmed() serves this test alone; the readers get all bytes, so line numbers count from the
    // top. An empty file matches neither bracket and is reported by readCsv.
    if (start == "[" || start == "{")
        return readJson(path, bytes);
    return readCsv(path, bytes);
}
