#pragma once

#include <QJsonArray>
#include <QObject>
#include <QString>

// Device-list files: the table as a UTF-8 JSON array of row objects keyed by the column titles.
class jsonfile : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

    // Asks for a file name and writes the rows there; nothing happens when the dialog is cancelled.
    static void save(const QJsonArray& rows);
    // Asks for a file name and returns the array it holds, or an empty array.
    static QJsonArray load();

    // The same without a dialog. A save goes to a temporary file that replaces the target only once
    // it is completely written, so a failed save leaves an existing file as it was.
    static bool saveTo(const QString& path, const QJsonArray& rows);
    static QJsonArray loadFrom(const QString& path);

    // The next dialog returns this name instead of opening (for tests and scripted use).
    static void setNextFileName(const QString& name);
};
