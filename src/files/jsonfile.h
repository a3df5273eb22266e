#pragma once

#include "devicelist.h"

#include <QJsonArray>
#include <QObject>
#include <QString>

// Device-list files as the window uses them: a file dialog, then the file. Failures are not shown
// in a dialog; each call hands back one line that says which file and why, for the status bar.
class jsonfile : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kMaxFileBytes = devicelist::kMaxFileBytes;

    // Asks for a file name and writes the rows there; nothing happens when the dialog is cancelled.
    // False, with the line to show in `message`, when the file was not written.
    static bool save(const QJsonArray& rows, QString* message = nullptr);
    // Asks for a file name and returns the array it holds; an empty array, with the line to show in
    // `message`, when the file is not a device list (cancelling the dialog says nothing).
    static QJsonArray load(QString* message = nullptr);

    // The same without a dialog.
    static bool saveTo(const QString& path, const QJsonArray& rows, QString* message = nullptr);
    static QJsonArray loadFrom(const QString& path, QString* message = nullptr);

    // The next dialog returns this name instead of opening (for tests and scripted use).
    static void setNextFileName(const QString& name);
};
