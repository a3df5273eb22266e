// SPDX-License-Identifier: GPL-3.0-or-later
#include "jsonfile.h"

#include <QDir>
#include <QFileDialog>
#include <QJsonDocument>

#include <algorithm>

namespace {

// One pending answer shared by saveName and loadName: whichever asks first uses it up, and the
// next call opens a real dialog.
QString nextFileName;
// Kept apart from the name because an empty name is an answer too: it stands for a cancelled
// dialog.
bool nextFileNameSet = false;

QString takeNextFileName(bool& answered)
{
    answered = nextFileNameSet;
    nextFileNameSet = false;
    return std::exchange(nextFileName, QString());
}

} // namespace

void jsonfile::setNextFileName(const QString& name)
{
    nextFileName = name;
    nextFileNameSet = true;
}

QString jsonfile::saveName()
{
    bool answered = false;
    QString name = takeNextFileName(answered);
    if (!answered)
        name = QFileDialog::getSaveFileName(nullptr, tr("保存为"), QStringLiteral("../"), QStringLiteral("(*.json)"));
    return name;
}

bool jsonfile::save(const QJsonArray& rows, QString* message)
{
    const QString name = saveName();
    // A cancelled dialog returns true and leaves message untouched, so true alone does not prove
    // that a file was written.
    if (name.isEmpty())
        return true;
    return saveTo(name, rows, message);
}

QString jsonfile::loadName()
{
    bool answered = false;
    QString name = takeNextFileName(answered);
    if (!answered)
        name = QFileDialog::getOpenFileName(nullptr, tr("加载"), QStringLiteral("../"), QStringLiteral("(*.json)"));
    return name;
}

bool jsonfile::saveTo(const QString& path, const QJsonArray& rows, QString* message)
{
    return saveTextTo(path, QJsonDocument(rows).toJson(QJsonDocument::Indented), rows.size(), message);
}

// The row count only feeds the message; it is not checked against the text.
bool jsonfile::saveTextTo(const QString& path, const QByteArray& text, int rows, QString* message)
{
    QString failure;
    if (devicelist::writeBytes(path, text, &failure)) {
        // tr puts rows in place of %n and leaves %1 for arg to fill with the path.
        if (message)
            *message = tr("Saved %n row(s) to %1.", nullptr, rows).arg(QDir::toNativeSeparators(path));
        return true;
    }
    // The failure is a clause such as "it is empty", worded to follow the colon.
    if (message)
        *message = tr("The device list was not saved to %1: %2.").arg(QDir::toNativeSeparators(path), failure);
    return false;
}

QJsonArray jsonfile::loadFrom(const QString& path, QString* message)
{
    // A failed read leaves rows empty, so both returns below hand it back without a check. Without
    // a message, the caller cannot tell a failure from an empty list.
    const devicelist::ReadResult result = devicelist::read(path);
    if (!message)
        return result.rows;
    if (!result.ok()) {
        *message = tr("%1 was not loaded: %2.").arg(QDir::toNativeSeparators(path), result.failure);
    } else {
        // Elements that are not objects add no row, so they are not counted.
        const int rows = int(std::count_if(result.rows.begin(), result.rows.end(),
                                           [](const QJsonValue& element) { return element.isObject(); }));
        *message = tr("Loaded %n row(s) from %1.", nullptr, rows).arg(QDir::toNativeSeparators(path));
    }
    return result.rows;
}
