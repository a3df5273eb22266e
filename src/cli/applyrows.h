#pragma once

#include "frame.h"

#include <QString>
#include <QVector>

// One device of an apply file: the device's MAC and the settings it is to have. An empty text
// keeps the device's current value.
struct ApplyRow {
    int line = 0; // where the row stands: its line in a CSV file, its element (from 1) in a JSON file
    MacAddress mac{};
    QString macText;
    QString ip;
    QString netmask;
    QString gateway;
    QString name;
    bool hasName = false; // a name column or member is present (an empty name is then a name)
};

struct ApplyFile {
    QVector<ApplyRow> rows;
    QString failure; // empty when the whole file was read; otherwise names the file or row at fault

    bool ok() const { return failure.isEmpty(); }
};

// Reads an apply file: a device list saved by the window (a JSON array of row objects keyed "MAC",
// "IP Address", "Netmask", "Gateway", "Device_name"; the IP cell's mode suffix is cut as the window
// cuts it), or a CSV file with a header naming the columns mac, ip, netmask, gateway, name (any
// order; mac required). Every MAC must name one device and every address given must pass the
// configuration dialog's checks; the first row that does not is named in the failure.
ApplyFile readApplyFile(const QString& path);

// Splits one CSV line into fields (RFC 4180 quoting); false for an unterminated quote.
bool splitCsvLine(const QString& line, QStringList& fields);
