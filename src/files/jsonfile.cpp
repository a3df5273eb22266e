#include "jsonfile.h"

#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

QString nextFileName;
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

void jsonfile::save(const QJsonArray& rows)
{
    bool answered = false;
    QString name = takeNextFileName(answered);
    if (!answered)
        name = QFileDialog::getSaveFileName(nullptr, tr("保存为"), QStringLiteral("../"), QStringLiteral("(*.json)"));
    if (name.isEmpty())
        return;
    saveTo(name, rows);
}

QJsonArray jsonfile::load()
{
    bool answered = false;
    QString name = takeNextFileName(answered);
    if (!answered)
        name = QFileDialog::getOpenFileName(nullptr, tr("加载"), QStringLiteral("../"), QStringLiteral("(*.json)"));
    if (name.isEmpty())
        return QJsonArray();
    return loadFrom(name);
}

bool jsonfile::saveTo(const QString& path, const QJsonArray& rows)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = QJsonDocument(rows).toJson(QJsonDocument::Indented);
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QJsonArray jsonfile::loadFrom(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonArray();
    // A device list is small; a file far beyond any real one is not read into memory at all.
    if (file.size() > kMaxFileBytes)
        return QJsonArray();
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kMaxFileBytes + 1));
    return document.isArray() ? document.array() : QJsonArray();
}
