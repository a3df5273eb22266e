// SPDX-License-Identifier: GPL-3.0-or-later
#include "historystore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <atomic>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString uniqueConnectionName()
{
    static std::atomic<int> next{0};
    return QStringLiteral("quillscope-history-%1").arg(next.fetch_add(1));
}

QString jsonText(const QJsonObject& object)
{
    return object.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject jsonObject(const QVariant& text)
{
    return text.isNull() ? QJsonObject() : QJsonDocument::fromJson(text.toString().toUtf8()).object();
}

// SQLITE_BUSY and SQLITE_LOCKED: another connection holds the file for now; nothing is wrong with it.
bool isBusy(const QSqlError& error)
{
    const QString code = error.nativeErrorCode();
    return code == QLatin1String("5") || code == QLatin1String("6");
}

QVariant orNull(const QString& text)
{
    return text.isEmpty() ? QVariant(QVariant::String) : QVariant(text);
}

// Makes the file (and its folder) for this user alone, before SQLite opens it: its journal files
// take the file's own mode.
bool makePrivate(const QString& path)
{
    const QFileInfo info(path);
    QDir folder = info.absoluteDir();
    if (!folder.exists()) {
        if (!folder.mkpath(QStringLiteral(".")))
            return false;
        QFile::setPermissions(folder.absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    if (info.exists())
        return true;
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0 || errno == EEXIST;
#else
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
#endif
}

// The first version: events and their times.
const char* const kVersion1[] = {
    "CREATE TABLE IF NOT EXISTS events (id INTEGER PRIMARY KEY, time INTEGER NOT NULL, mac TEXT NOT NULL, "
    "adapter TEXT NOT NULL DEFAULT '', kind TEXT NOT NULL, before TEXT, after TEXT, sent TEXT, action TEXT, "
    "reason TEXT, text TEXT, face TEXT, user TEXT, host TEXT, batch TEXT)",
    "CREATE INDEX IF NOT EXISTS events_time ON events(time)",
};

// Version 2: a device's events found by its MAC, and when each device was first and last seen.
const char* const kVersion2[] = {
    "CREATE INDEX IF NOT EXISTS events_mac_time ON events(mac, time)",
    "CREATE TABLE IF NOT EXISTS devices (mac TEXT PRIMARY KEY, adapter TEXT NOT NULL DEFAULT '', "
    "first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL) WITHOUT ROWID",
    "INSERT OR IGNORE INTO devices (mac, adapter, first_seen, last_seen) "
    "SELECT mac, '', MIN(time), MAX(time) FROM events GROUP BY mac",
};

} // namespace

HistoryStore::HistoryStore() : m_connection(uniqueConnectionName()) {}

HistoryStore::~HistoryStore()
{
    close();
}

bool HistoryStore::isOpen() const
{
    return QSqlDatabase::contains(m_connection) && QSqlDatabase::database(m_connection, false).isOpen();
}

void HistoryStore::close()
{
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool HistoryStore::exec(const QString& sql, QString* error, bool* busy) const
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (query.exec(sql))
        return true;
    if (error)
        *error = query.lastError().text();
    if (busy)
        *busy = isBusy(query.lastError());
    return false;
}

bool HistoryStore::connect(const QString& path, bool readOnly, QString* error)
{
    close();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    if (!db.isValid()) {
        if (error)
            *error = tr("the SQLite driver of Qt SQL is missing (install libqt5sql5-sqlite)");
        return false;
    }
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1%2")
                             .arg(kBusyTimeoutMs)
                             .arg(readOnly ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()));
    if (!db.open()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    m_path = path;
    return true;
}

int HistoryStore::version(QString* error, bool* busy) const
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        if (error)
            *error = query.lastError().isValid() ? query.lastError().text() : tr("its version cannot be read");
        if (busy)
            *busy = isBusy(query.lastError());
        return -1;
    }
    return query.value(0).toInt();
}

bool HistoryStore::prepareSchema(QString* error, bool* newer, bool* busy)
{
    *newer = false;
    *busy = false;
    // A file that is no database, or a damaged one, fails here already.
    QSqlQuery check(QSqlDatabase::database(m_connection, false));
    if (!check.exec(QStringLiteral("PRAGMA quick_check")) || !check.next() ||
        check.value(0).toString() != QLatin1String("ok")) {
        *busy = isBusy(check.lastError());
        if (error)
            *error = check.lastError().isValid() ? check.lastError().text() : check.value(0).toString();
        return false;
    }
    check.finish();
    const int found = version(error, busy);
    if (found < 0)
        return false;
    if (found > kVersion) {
        *newer = true;
        return false;
    }
    if (!exec(QStringLiteral("PRAGMA journal_mode=WAL"), error, busy) ||
        !exec(QStringLiteral("PRAGMA synchronous=NORMAL"), error, busy))
        return false;
    // One step a version, each in its own transaction, so a file is never left between two. The
    // transaction takes the write lock at once and reads the version again: another process that
    // opened the same new file may have taken the step meanwhile.
    for (int step = found + 1; step <= kVersion; ++step) {
        if (!exec(QStringLiteral("BEGIN IMMEDIATE"), error, busy))
            return false;
        const int now = version(error, busy);
        bool ok = now >= 0;
        if (ok && now > kVersion)
            *newer = true;
        if (ok && now < step) {
            if (step == 1) {
                for (const char* sql : kVersion1)
                    ok = ok && exec(QLatin1String(sql), error, busy);
            } else if (step == 2) {
                for (const char* sql : kVersion2)
                    ok = ok && exec(QLatin1String(sql), error, busy);
            }
            ok = ok && exec(QStringLiteral("PRAGMA user_version = %1").arg(step), error, busy);
        }
        if (!ok || *newer || !exec(QStringLiteral("COMMIT"), error, busy)) {
            exec(QStringLiteral("ROLLBACK"));
            return false;
        }
    }
    return true;
}

QString HistoryStore::moveAside(const QString& path)
{
    const QString broken =
        path + QStringLiteral(".broken-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddTHHmmss"));
    if (!QFile::rename(path, broken))
        return QString();
    for (const char* journal : {"-wal", "-shm"}) {
        if (QFile::exists(path + QLatin1String(journal)))
            QFile::rename(path + QLatin1String(journal), broken + QLatin1String(journal));
    }
    return broken;
}

// Connects and brings the schema up to date. Another process that opens or migrates the same file at
// the same moment holds it briefly: that is waited out, and said in `error` if it lasts too long.
bool HistoryStore::connectAndPrepare(const QString& path, QString* error, bool* newer, bool* held)
{
    *held = false;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        bool busy = false;
        if (connect(path, false, error) && prepareSchema(error, newer, &busy))
            return true;
        if (!busy)
            return false;
        close();
        if (waited.elapsed() >= kBusyTimeoutMs) {
            *error = tr("another program holds it: %1").arg(*error);
            *held = true;
            return false;
        }
        QThread::msleep(20);
    }
}

bool HistoryStore::open(const QString& path, QString* message)
{
    QString error;
    bool newer = false;
    bool held = false;
    if (!makePrivate(path)) {
        if (message)
            *message = tr("History is off: %1 cannot be made.").arg(QDir::toNativeSeparators(path));
        return false;
    }
    if (connectAndPrepare(path, &error, &newer, &held)) {
        if (message)
            message->clear();
        return true;
    }
    if (newer) {
        const int found = version();
        close();
        if (message)
            *message = tr("History is off: %1 was written by a newer Quillscope (version %2), and is left as it is.")
                           .arg(QDir::toNativeSeparators(path))
                           .arg(found);
        return false;
    }
    close();
    // Damaged, or no database at all: kept aside for whoever wants to look, and history goes on in
    // a new file. A file only held by another process is no damage: it stays where it is.
    const QString broken = held ? QString() : moveAside(path);
    if (broken.isEmpty() || !makePrivate(path) || !connectAndPrepare(path, &error, &newer, &held)) {
        close();
        if (message)
            *message = tr("History is off: %1 cannot be used (%2).").arg(QDir::toNativeSeparators(path), error);
        return false;
    }
    if (message)
        *message = tr("The history file %1 was damaged or unreadable (%2): it was moved to %3, and a new one started.")
                       .arg(QDir::toNativeSeparators(path), error, QDir::toNativeSeparators(broken));
    return true;
}

bool HistoryStore::openToRead(const QString& path, QString* message)
{
    QString error;
    if (!QFileInfo(path).isFile()) {
        if (message)
            *message = tr("%1: there is no history file there").arg(QDir::toNativeSeparators(path));
        return false;
    }
    if (!connect(path, true, &error) || version() < 1) {
        if (message)
            *message = tr("%1: not a history file Quillscope can read (%2)")
                           .arg(QDir::toNativeSeparators(path), error.isEmpty() ? tr("no schema") : error);
        close();
        return false;
    }
    if (version() > kVersion) {
        if (message)
            *message = tr("%1 was written by a newer Quillscope (version %2)")
                           .arg(QDir::toNativeSeparators(path))
                           .arg(version());
        close();
        return false;
    }
    return true;
}

bool HistoryStore::write(QVector<HistoryEvent>& events, const QVector<Sighting>& sightings, QString* error, bool* full)
{
    if (full)
        *full = false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    auto fail = [&](const QSqlError& sqlError) {
        if (error)
            *error = sqlError.text();
        // SQLITE_FULL, and the system's own word for it.
        if (full)
            *full = sqlError.nativeErrorCode() == QLatin1String("13") ||
                    sqlError.text().contains(QLatin1String("full"), Qt::CaseInsensitive);
        db.rollback();
        for (HistoryEvent& event : events)
            event.id = 0;
        return false;
    };
    if (!db.isOpen() || !db.transaction())
        return fail(db.lastError());
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral(
        "INSERT INTO events (time, mac, adapter, kind, before, after, sent, action, reason, text, face, user, host, "
        "batch) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (HistoryEvent& event : events) {
        insert.addBindValue(event.time.toMSecsSinceEpoch());
        insert.addBindValue(event.mac);
        insert.addBindValue(event.adapter);
        insert.addBindValue(event.kind);
        insert.addBindValue(orNull(jsonText(event.before)));
        insert.addBindValue(orNull(jsonText(event.after)));
        insert.addBindValue(orNull(jsonText(event.sent)));
        insert.addBindValue(orNull(event.action));
        insert.addBindValue(orNull(event.reason));
        insert.addBindValue(orNull(event.text));
        insert.addBindValue(orNull(event.face));
        insert.addBindValue(orNull(event.user));
        insert.addBindValue(orNull(event.host));
        insert.addBindValue(orNull(event.batch));
        if (!insert.exec())
            return fail(insert.lastError());
        event.id = insert.lastInsertId().toLongLong();
    }
    QSqlQuery seen(db);
    seen.prepare(QStringLiteral(
        "INSERT INTO devices (mac, adapter, first_seen, last_seen) VALUES (?, ?, ?, ?) ON CONFLICT(mac) DO UPDATE "
        "SET adapter = excluded.adapter, first_seen = MIN(first_seen, excluded.first_seen), "
        "last_seen = MAX(last_seen, excluded.last_seen)"));
    for (const Sighting& sighting : sightings) {
        seen.addBindValue(sighting.mac);
        seen.addBindValue(sighting.adapter);
        seen.addBindValue(sighting.firstMs);
        seen.addBindValue(sighting.lastMs);
        if (!seen.exec())
            return fail(seen.lastError());
    }
    if (!db.commit())
        return fail(db.lastError());
    return true;
}

qint64 HistoryStore::prune(const QDateTime& olderThan, qint64 keepNewest, int chunk)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    qint64 deleted = 0;
    auto deleteSome = [&](const QString& sql, const QVariantList& values) {
        for (;;) {
            QSqlQuery query(db);
            query.prepare(sql);
            for (const QVariant& value : values)
                query.addBindValue(value);
            if (!query.exec())
                return;
            const int n = query.numRowsAffected();
            deleted += std::max(n, 0);
            if (n < chunk)
                return;
        }
    };
    deleteSome(QStringLiteral("DELETE FROM events WHERE id IN (SELECT id FROM events WHERE time < ? ORDER BY id "
                              "LIMIT ?)"),
               {olderThan.toMSecsSinceEpoch(), chunk});
    const qint64 over = eventCount() - keepNewest;
    if (over > 0) {
        qint64 left = over;
        while (left > 0) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("DELETE FROM events WHERE id IN (SELECT id FROM events ORDER BY id LIMIT ?)"));
            query.addBindValue(std::min<qint64>(left, chunk));
            if (!query.exec() || query.numRowsAffected() <= 0)
                break;
            deleted += query.numRowsAffected();
            left -= query.numRowsAffected();
        }
    }
    QSqlQuery devices(db);
    devices.prepare(QStringLiteral("DELETE FROM devices WHERE last_seen < ?"));
    devices.addBindValue(olderThan.toMSecsSinceEpoch());
    devices.exec();
    return deleted;
}

qint64 HistoryStore::eventCount() const
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM events")) || !query.next())
        return 0;
    return query.value(0).toLongLong();
}

QVector<HistoryEvent> HistoryStore::query(const HistoryFilter& filter) const
{
    QStringList where;
    QVariantList values;
    if (filter.id > 0) {
        where << QStringLiteral("id = ?");
        values << filter.id;
    }
    if (!filter.mac.isEmpty()) {
        where << QStringLiteral("mac = ?");
        values << filter.mac;
    }
    if (filter.since.isValid()) {
        where << QStringLiteral("time >= ?");
        values << filter.since.toMSecsSinceEpoch();
    }
    if (filter.until.isValid()) {
        where << QStringLiteral("time <= ?");
        values << filter.until.toMSecsSinceEpoch();
    }
    if (!filter.kinds.isEmpty()) {
        QStringList marks;
        for (const QString& kind : filter.kinds) {
            marks << QStringLiteral("?");
            values << kind;
        }
        where << QStringLiteral("kind IN (%1)").arg(marks.join(QLatin1Char(',')));
    }
    if (!filter.text.isEmpty()) {
        QString pattern = filter.text;
        pattern.replace(QLatin1String("\\"), QLatin1String("\\\\"))
            .replace(QLatin1String("%"), QLatin1String("\\%"))
            .replace(QLatin1String("_"), QLatin1String("\\_"));
        pattern = QLatin1Char('%') + pattern + QLatin1Char('%');
        QStringList any;
        for (const char* column : {"mac", "adapter", "kind", "before", "after", "sent", "reason", "text", "user"}) {
            any << QStringLiteral("%1 LIKE ? ESCAPE '\\'").arg(QLatin1String(column));
            values << pattern;
        }
        where << QLatin1Char('(') + any.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    QString sql =
        QStringLiteral("SELECT id, time, mac, adapter, kind, before, after, sent, action, reason, text, face, "
                       "user, host, batch FROM events");
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    sql += filter.newestFirst ? QStringLiteral(" ORDER BY id DESC") : QStringLiteral(" ORDER BY id");
    if (filter.limit > 0)
        sql += QStringLiteral(" LIMIT %1").arg(filter.limit);
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    query.prepare(sql);
    for (const QVariant& value : values)
        query.addBindValue(value);
    QVector<HistoryEvent> events;
    if (!query.exec())
        return events;
    while (query.next()) {
        HistoryEvent e;
        e.id = query.value(0).toLongLong();
        e.time = QDateTime::fromMSecsSinceEpoch(query.value(1).toLongLong(), Qt::UTC);
        e.mac = query.value(2).toString();
        e.adapter = query.value(3).toString();
        e.kind = query.value(4).toString();
        e.before = jsonObject(query.value(5));
        e.after = jsonObject(query.value(6));
        e.sent = jsonObject(query.value(7));
        e.action = query.value(8).toString();
        e.reason = query.value(9).toString();
        e.text = query.value(10).toString();
        e.face = query.value(11).toString();
        e.user = query.value(12).toString();
        e.host = query.value(13).toString();
        e.batch = query.value(14).toString();
        events.append(e);
    }
    return events;
}

QHash<QString, QDateTime> HistoryStore::firstSeen() const
{
    QHash<QString, QDateTime> first;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT mac, first_seen FROM devices")))
        return first;
    while (query.next())
        first.insert(query.value(0).toString(), QDateTime::fromMSecsSinceEpoch(query.value(1).toLongLong(), Qt::UTC));
    return first;
}

QHash<QString, QString> HistoryStore::knownAdapters() const
{
    QHash<QString, QString> known;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT mac, adapter FROM devices")))
        return known;
    while (query.next())
        known.insert(query.value(0).toString(), query.value(1).toString());
    return known;
}
