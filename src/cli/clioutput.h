#pragma once

#include <QJsonObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVector>

struct device_entry;

// One device as the command line prints it.
struct DeviceView {
    QString name;
    QString model;
    QString version;
    QString ip;
    QString mode;
    QString netmask;
    QString gateway;
    QString mac;
    QString adapter;
    quint32 ipValue = 0; // for sorting: first octet most significant
};

DeviceView viewOf(const device_entry& entry);

// The fields a user sees, by name, in output order.
QVector<QPair<QString, QString>> fieldsOf(const DeviceView& view);

// The device as one JSON object of those fields.
QJsonObject jsonOf(const DeviceView& view);

// The writers of every command's results.
namespace clioutput {

// A CSV field: quoted when it holds a separator, a quote or a line break.
QString csvField(const QString& text);

// Columns padded to their widest cell.
void printTable(QTextStream& out, const QStringList& header, const QVector<QStringList>& rows);

// One JSON document in the indented form.
void printJson(QTextStream& out, const QJsonValue& value);

// One compact JSON object on a line of its own.
void printJsonLine(QTextStream& out, const QJsonObject& object);

} // namespace clioutput
