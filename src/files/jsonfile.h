// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devicelist.h"

#include <QJsonArray>
#include <QObject>
#include <QString>

// Device-list files as the window uses them: a file dialog, then the file. Nothing is shown in a
// dialog; each call hands back one line for the status bar: which file, and how many rows, or why not.
class jsonfile : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kMaxFileBytes = devicelist::kMaxFileBytes;

    // Asks for a file name and writes the rows there; nothing happens (and nothing is said) when the
    // dialog is cancelled. False when the file was not written; `message` says so either way.
    static bool save(const QJsonArray& rows, QString* message = nullptr);
    // The name a save goes to: the dialog's answer (empty when cancelled).
    static QString saveName();
    // The file a load reads: the dialog's answer (empty when cancelled).
    static QString loadName();

    // The save without a dialog.
    static bool saveTo(const QString& path, const QJsonArray& rows, QString* message = nullptr);
    // The same for a file's text already made (devicelist::textOf) of `rows` rows.
    static bool saveTextTo(const QString& path, const QByteArray& text, int rows, QString* message = nullptr);
    // The array the file holds; an empty array when the file is not a device list. `message` says
    // which rows were loaded, or why none.
    static QJsonArray loadFrom(const QString& path, QString* message = nullptr);

    // The next dialog returns this name instead of opening (for tests and scripted use).
    static void setNextFileName(const QString& name);
};
