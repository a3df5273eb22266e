// SPDX-License-Identifier: GPL-3.0-or-later
#include "devicelist.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace devicelist {

namespace {

// Opens a regular file for reading without ever waiting in open(): a FIFO or a device is seen for
// what it is first.
bool openRegular(QFile& file, const QString& path, QString& failure)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    // Looked at before it is opened: opening a device can have effects of its own.
    struct stat before {};
    if (::stat(name.constData(), &before) == 0 && !S_ISREG(before.st_mode)) {
        failure = DeviceList::tr("it is not a regular file");
        return false;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        failure = DeviceList::tr("it cannot be opened (%1)").arg(QString::fromLocal8Bit(::strerror(errno)));
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        failure = DeviceList::tr("it is not a regular file");
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        failure = DeviceList::tr("it cannot be read (%1)").arg(file.errorString());
        return false;
    }
    return true;
#else
    if (!QFileInfo(path).isFile()) {
        failure = DeviceList::tr("it is not a regular file");
        return false;
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failure = DeviceList::tr("it cannot be read (%1)").arg(file.errorString());
        return false;
    }
    return true;
#endif
}

} // namespace

bool readBytes(const QString& path, QByteArray& bytes, QString& failure)
{
    QFile file;
    if (!openRegular(file, path, failure))
        return false;
    if (file.size() > kMaxFileBytes) {
        failure = DeviceList::tr("it is larger than %1 MiB").arg(kMaxFileBytes / (1024 * 1024));
        return false;
    }
    bytes = file.read(kMaxFileBytes + 1);
    if (bytes.isEmpty()) {
        failure = file.error() != QFileDevice::NoError
                      ? DeviceList::tr("it cannot be read (%1)").arg(file.errorString())
                      : DeviceList::tr("it is empty");
        return false;
    }
    if (bytes.size() > kMaxFileBytes) {
        failure = DeviceList::tr("it is larger than %1 MiB").arg(kMaxFileBytes / (1024 * 1024));
        return false;
    }
    return true;
}

ReadResult parse(const QByteArray& bytes)
{
    ReadResult result;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        result.failure = DeviceList::tr("it is not a device list (not JSON: %1 at byte %2)")
                             .arg(error.errorString())
                             .arg(error.offset);
        return result;
    }
    if (!document.isArray()) {
        result.failure = DeviceList::tr("it is not a device list (no list of rows)");
        return result;
    }
    result.rows = document.array();
    return result;
}

ReadResult read(const QString& path)
{
    ReadResult result;
    QByteArray bytes;
    if (!readBytes(path, bytes, result.failure))
        return result;
    return parse(bytes);
}

namespace {

bool fail(QString* failure, const QString& text)
{
    if (failure)
        *failure = text;
    return false;
}

// Writes into the existing file itself, for a writable file in a folder where no new file can be
// made. What was there is kept in memory and put back should any step fail, so a full disk or a
// failing device leaves the file as it was.
bool writeInPlace(const QString& path, const QByteArray& text, QString* failure)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return fail(failure, DeviceList::tr("it cannot be created (%1)").arg(file.errorString()));
    const QByteArray old = file.readAll();
    const bool written =
        file.seek(0) && file.write(text) == text.size() && file.flush() && file.resize(text.size()) && file.flush();
    if (written)
        return true;
    const QString reason = file.errorString();
    file.seek(0);
    file.write(old);
    file.flush();
    file.resize(old.size());
    return fail(failure, DeviceList::tr("it could not be written (%1)").arg(reason));
}

} // namespace

bool write(const QString& path, const QJsonArray& rows, QString* failure)
{
    return writeBytes(path, QJsonDocument(rows).toJson(QJsonDocument::Indented), failure);
}

bool writeBytes(const QString& path, const QByteArray& text, QString* failure)
{
    // A FIFO or a device would block the write, or be replaced by a file: only regular files are
    // written (or made).
    const QFileInfo target(path);
    if (target.exists() && !target.isFile())
        return fail(failure, DeviceList::tr("it is not a regular file"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // No new file can be made beside it: a writable file there is written in place, safely.
        if (target.exists() && target.isWritable())
            return writeInPlace(path, text, failure);
        return fail(failure, DeviceList::tr("it cannot be created (%1)").arg(file.errorString()));
    }
    // The whole text must reach the disk before the new file takes the old one's place: a write
    // smaller than the file's buffer only fails when the buffer is flushed, and committing does not
    // look at that.
    if (file.write(text) != text.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(failure, DeviceList::tr("it could not be written (%1)").arg(reason));
    }
    if (!file.commit())
        return fail(failure, DeviceList::tr("it could not be written (%1)").arg(file.errorString()));
    return true;
}

} // namespace devicelist
