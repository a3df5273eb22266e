// SPDX-License-Identifier: GPL-3.0-or-later
#include "devicelist.h"

#include "strictjson.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <algorithm>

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
    // Read as plans are: a key given twice in a row would show one of its two values.
    QJsonValue document;
    strictjson::Failure failure;
    if (!strictjson::parse(bytes, document, failure)) {
        if (failure.kind == strictjson::Failure::Kind::DuplicateKey)
            result.failure = DeviceList::tr("it is not a device list (row %1 gives the key %2 twice)")
                                 .arg(failure.row)
                                 .arg(failure.key);
        else
            result.failure = DeviceList::tr("it is not a device list (not JSON: %1 at byte %2)")
                                 .arg(failure.message)
                                 .arg(failure.offset);
        return result;
    }
    if (!document.isArray()) {
        result.failure = DeviceList::tr("it is not a device list (no list of rows)");
        return result;
    }
    result.rows = document.toArray();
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

// Writes all of the text and flushes it; false, with the system's own reason, when it cannot. A
// write that the disk takes only in part says nothing of why, so the rest is written until the
// system tells.
bool writeAll(QFileDevice& file, const QByteArray& text, QString& reason)
{
#ifdef Q_OS_UNIX
    if (!file.flush()) {
        reason = file.errorString();
        return false;
    }
    const char* data = text.constData();
    qint64 left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(file.handle(), data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            reason = QString::fromLocal8Bit(::strerror(n < 0 ? errno : EIO));
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
#else
    if (file.write(text) != text.size() || !file.flush()) {
        reason = file.errorString();
        return false;
    }
    return true;
#endif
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
    QString reason;
    const bool written = file.seek(0) && writeAll(file, text, reason) && file.resize(text.size()) && file.flush();
    if (written)
        return true;
    if (reason.isEmpty())
        reason = file.errorString();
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

QByteArray textOf(int rows, const std::function<QJsonObject(int)>& row)
{
    // The indented text of an array is "[\n", its elements each followed by ",\n" but the last by
    // "\n", and "]\n": the texts of its slices, without their brackets, join into the whole.
    constexpr int kSliceRows = 256;
    static const QByteArray open("[\n");
    static const QByteArray close("\n]\n");
    if (rows <= 0)
        return QJsonDocument(QJsonArray()).toJson(QJsonDocument::Indented);
    QByteArray text = open;
    for (int first = 0; first < rows; first += kSliceRows) {
        const int end = std::min(rows, first + kSliceRows);
        QJsonArray slice;
        for (int i = first; i < end; ++i)
            slice.append(row(i));
        const QByteArray part = QJsonDocument(slice).toJson(QJsonDocument::Indented);
        // The first slice tells about how long the whole will be: the text grows once.
        if (first == 0)
            text.reserve(int(std::min<qint64>(qint64(part.size()) * rows / (end - first) * 9 / 8 + 64, kMaxFileBytes)));
        else
            text.append(",\n", 2);
        text.append(part.constData() + open.size(), part.size() - open.size() - close.size());
    }
    text.append(close);
    return text;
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
    QString reason;
    if (!writeAll(file, text, reason)) {
        file.cancelWriting();
        return fail(failure, DeviceList::tr("it could not be written (%1)").arg(reason));
    }
    if (!file.commit())
        return fail(failure, DeviceList::tr("it could not be written (%1)").arg(file.errorString()));
    return true;
}

} // namespace devicelist
