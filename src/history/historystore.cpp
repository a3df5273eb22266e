// SPDX-License-Identifier: GPL-3.0-or-later
#include "historystore.h"

#include "historyjudge.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <QVariant>

#include <atomic>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Keeps history events and each device's last known state in an SQLite file that several processes
// may write at once. Opening makes the file private, connects, checks it and brings its schema up
// to date step by step; a damaged file is moved aside and a new one started. Writing judges
// observations against the devices table inside one locked transaction, so that writers who see
// the same change record it once. Reading goes through one filtered query that hands over rows one
// at a time. The methods share a named Qt connection, which must be open before events are written
// or queried.
QString uniqueConnectionName()
{
    // Qt finds connections by name across the whole process, so each store needs a name of its
    // own; the atomic counter keeps them apart even when stores are made on several threads.
    static std::atomic<int> next{0};
    return QStringLiteral("quillscope-history-%1").arg(next.fetch_add(1));
}

// An empty object gives a null string, which orNull then stores as NULL instead of "{}".
QString jsonText(const QJsonObject& object)
{
    return object.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The reverse of jsonText: NULL, and also text that does not parse as an object, comes back as an
// empty object.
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

// What an SQLite result code says of the file. Only SQLITE_CORRUPT and SQLITE_NOTADB speak of the
// file's own bytes, and even those are confirmed before anything is moved.
HistoryTrouble troubleOf(const QSqlError& error)
{
    // A code that is empty or not a number becomes 0, which matches no case and goes on to the
    // text test below.
    const int code = error.nativeErrorCode().toInt();
    switch (code) {
    case 13: // SQLITE_FULL
        return HistoryTrouble::Full;
    case 5: // SQLITE_BUSY
    case 6: // SQLITE_LOCKED
        return HistoryTrouble::Held;
    case 11: // SQLITE_CORRUPT
    case 26: // SQLITE_NOTADB
        return HistoryTrouble::Damaged;
    case 3:  // SQLITE_PERM
    case 8:  // SQLITE_READONLY
    case 10: // SQLITE_IOERR
    case 14: // SQLITE_CANTOPEN
    case 15: // SQLITE_PROTOCOL
    case 23: // SQLITE_AUTH
        return HistoryTrouble::Io;
    default:
        break;
    }
    // The system's own word for a full disk, where the driver gives no code.
    if (error.text().contains(QLatin1String("full"), Qt::CaseInsensitive))
        return HistoryTrouble::Full;
    // The statement failed for a reason that is not about the disk, a lock or damage, such as a
    // constraint that was not met.
    return HistoryTrouble::Rejected;
}

QVariant orNull(const QString& text)
{
    // A typed null is bound, so an absent value is NULL in the column and not an empty text.
    return text.isEmpty() ? QVariant(QVariant::String) : QVariant(text);
}

// A text that may be null, for a column that is never: an unknown adapter is an empty one.
QVariant orEmpty(const QString& text)
{
    // Qt binds a null QString as SQL NULL, which a NOT NULL column refuses even when it has a
    // default. An empty but non-null string can be bound as it is.
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

// True when the file starts as every SQLite database does (or is empty, as a new one is).
bool looksLikeDatabase(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true; // unreadable is no proof of damage
    const QByteArray head = file.read(16);
    // The header is 15 characters and a closing zero byte, hence the explicit length of 16;
    // without it the comparison would stop at the zero.
    return head.isEmpty() || head == QByteArray("SQLite format 3\0", 16);
}

#ifdef Q_OS_UNIX
// Tightens a file of this user's (or any, for root) to 0600; false when it is looser and cannot be.
bool tighten(const QString& path)
{
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    // A file that is not there has nothing to tighten, which is the usual case for -wal and -shm.
    // Other failures are reported through errno, which the caller puts in its message.
    if (::stat(name.constData(), &info) != 0)
        return errno == ENOENT;
    // 077 covers the rights of group and others: 0640 leaves 040 and goes on to chmod, while 0600
    // and 0400 leave nothing and are kept.
    if ((info.st_mode & 077) == 0)
        return true;
    // Keeps the owner's read and write bits and drops the rest: 0644 becomes 0600, and 0444
    // becomes 0400, so a file that was read-only for its owner stays so.
    return ::chmod(name.constData(), info.st_mode & 0700 & ~S_IXUSR) == 0;
}
#endif

// Makes the file (and its folder) for this user alone, before SQLite opens it: its journal files
// take the file's own mode. A file already there, and its journals, are tightened to 0600; false,
// with why, when that cannot be done.
bool makePrivate(const QString& path, QString* why)
{
    const QFileInfo info(path);
    QDir folder = info.absoluteDir();
    if (!folder.exists()) {
        // Makes the missing parent folders as well.
        if (!folder.mkpath(QStringLiteral("."))) {
            *why = HistoryStore::tr("%1 cannot be made").arg(QDir::toNativeSeparators(folder.absolutePath()));
            return false;
        }
        // Reached only for a folder made just now; a folder that already existed keeps its rights.
        QFile::setPermissions(folder.absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
#ifdef Q_OS_UNIX
    if (info.isSymLink()) {
        // SQLite follows the link, and keeps the -wal and -shm beside the file it leads to: a file not
        // there yet is made through the link, private from the start, and the journals tightened there.
        if (!info.exists()) {
            // There is no O_EXCL here, since with it open would refuse to follow the link.
            // exists() looks at the link's target, so this branch is for a link that leads to
            // nothing yet.
            const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            if (fd < 0) {
                *why = HistoryStore::tr("%1 cannot be made (%2)")
                           .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno)));
                return false;
            }
            ::close(fd);
        }
    }
    if (info.exists() || info.isSymLink()) {
        // The path is asked about afresh, because info may have cached the state from before the
        // target was made. SQLite puts its journals beside the real file, so the suffixes are
        // added to the resolved name.
        const QString real = info.isSymLink() ? QFileInfo(path).canonicalFilePath() : path;
        for (const char* part : {"", "-wal", "-shm"}) {
            const QString file = real + QLatin1String(part);
            // Only a plain file is history's: a device (such as /dev/null) or a folder is neither
            // written nor has its mode changed.
            struct stat kind {};
            // A failed stat is not judged here; tighten repeats it and tells a missing file from a
            // real error.
            if (::stat(QFile::encodeName(file).constData(), &kind) == 0 && !S_ISREG(kind.st_mode)) {
                *why = HistoryStore::tr("%1 is not a file").arg(QDir::toNativeSeparators(file));
                return false;
            }
            if (!tighten(file)) {
                *why = HistoryStore::tr("%1 may be read by others, and this user cannot make it private (%2)")
                           .arg(QDir::toNativeSeparators(file), QString::fromLocal8Bit(std::strerror(errno)));
                return false;
            }
        }
        return true;
    }
    // The mode is given at creation, so there is no moment at which the file exists with wider
    // rights. O_EXCL makes the call fail if something has appeared at the path since the check
    // above.
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // Another process starting at the same moment made the file first, which is no reason to fail.
    if (errno == EEXIST)
        return true;
    *why = HistoryStore::tr("%1 cannot be made (%2)")
               .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno)));
    return false;
#else
    if (info.exists())
        return true;
    QFile file(path);
    // Opening for writing creates the file but would also empty an existing one, so the exists
    // test above has to come first.
    if (file.open(QIODevice::WriteOnly) && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        return true;
    *why = HistoryStore::tr("%1 cannot be made (%2)").arg(QDir::toNativeSeparators(path), file.errorString());
    return false;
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

// Version 3: each device's last values, whether it was last seen answering and when it was last
// judged, which every writer judges what it sees against; a command's key, which its record as sent
// and as ended share; and the latest time the clock of a run writing the file was trusted.
const char* const kVersion3[] = {
    "ALTER TABLE devices ADD COLUMN state TEXT NOT NULL DEFAULT 'present'",
    "ALTER TABLE devices ADD COLUMN last_values TEXT",
    "ALTER TABLE devices ADD COLUMN judged INTEGER NOT NULL DEFAULT 0",
    "CREATE TABLE IF NOT EXISTS clock (id INTEGER PRIMARY KEY CHECK (id = 1), trusted INTEGER NOT NULL)",
    "ALTER TABLE events ADD COLUMN command_key TEXT",
    "CREATE UNIQUE INDEX IF NOT EXISTS events_command_key ON events(command_key) WHERE command_key IS NOT NULL",
};

// forEachRow reads these columns by position, from 0 for id to 14 for batch, so the order here and
// the indexes there must change together. All of them exist since the first version of the schema,
// which lets a file that was not migrated be read too.
const QString kEventColumns =
    QStringLiteral("id, time, mac, adapter, kind, before, after, sent, action, reason, text, face, user, host, batch");

} // namespace

// Only the name is settled here; the connection itself is added by connect.
HistoryStore::HistoryStore() : m_connection(uniqueConnectionName()) {}

HistoryStore::~HistoryStore()
{
    close();
}

bool HistoryStore::isOpen() const
{
    // The false argument keeps Qt from opening the connection just because it was asked about, and
    // contains comes first so that an unknown name is not looked up.
    return QSqlDatabase::contains(m_connection) && QSqlDatabase::database(m_connection, false).isOpen();
}

void HistoryStore::close()
{
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        // The handle lives in its own block because removeDatabase must run when no QSqlDatabase
        // object for the connection is left; otherwise Qt warns that it is still in use. Queries
        // on the connection have to be gone by then as well.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

// Runs one statement that returns nothing of interest. error and busy are written only on failure,
// so a caller that reuses them must not read them after a success.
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

bool HistoryStore::connect(const QString& path, bool readOnly, QString* error, bool asItIs)
{
    // The connection name is reused, so an earlier connection under it is removed first.
    close();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    if (!db.isValid()) {
        if (error)
            *error = tr("the SQLite driver of Qt SQL is missing (install libqt5sql5-sqlite)");
        return false;
    }
    // With immutable=1 SQLite takes the file as unchanging and uses neither locks nor journals.
    // The path is percent-encoded because it becomes part of a URI, where a "?" in a folder name
    // would start the options; the slashes are kept.
    db.setDatabaseName(
        asItIs ? QStringLiteral("file:%1?immutable=1").arg(QString::fromLatin1(QUrl::toPercentEncoding(path, "/")))
               : path);
    // The options are joined by semicolons, and the last two places stay empty for an ordinary
    // writer. QSQLITE_OPEN_URI is needed for the "file:" name to be read as a URI.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1%2%3")
                             .arg(kBusyTimeoutMs)
                             .arg(readOnly ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString(),
                                  asItIs ? QStringLiteral(";QSQLITE_OPEN_URI") : QString()));
    // SQLite reads little or nothing of the file here, so a success does not yet show that it is a
    // database; the first statement does.
    if (!db.open()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    m_path = path;
    return true;
}

// Reads the schema version from the file's header. A new database has 0, so failure needs its own
// value, -1, and the callers compare with that.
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

// Runs inside the transaction prepareSchema has begun, so a failure halfway leaves the file at
// version 2. Both pointers must be given, since they are written without a test.
bool HistoryStore::migrateToVersion3(QString* error, bool* busy)
{
    for (const char* sql : kVersion3) {
        if (!exec(QLatin1String(sql), error, busy))
            return false;
    }
    // What the events so far say of each device: its values as last seen, and whether it fell silent
    // after that. A file kept before knows its devices as it knew them.
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery events(db);
    // Rows are read once and in order, so the driver need not keep the earlier ones in memory.
    events.setForwardOnly(true);
    if (!events.exec(QStringLiteral("SELECT mac, kind, after, time FROM events WHERE kind IN "
                                    "('appeared', 'back', 'changed', 'silent') ORDER BY mac, time, id"))) {
        *error = events.lastError().text();
        *busy = isBusy(events.lastError());
        return false;
    }
    QSqlQuery update(db);
    // For a device that already has a row only the state, values and judged time are set; its
    // adapter and its first and last times stay as version 2 recorded them.
    update.prepare(QStringLiteral(
        "INSERT INTO devices (mac, adapter, first_seen, last_seen, state, last_values, judged) VALUES (?, '', ?, ?, ?, "
        "?, ?) ON CONFLICT(mac) DO UPDATE SET state = excluded.state, last_values = excluded.last_values, judged = "
        "excluded.judged"));
    QString mac;
    QJsonObject values;
    bool silent = false;
    qint64 first = 0;
    qint64 last = 0;
    // Writes the device gathered so far. The first row of the result also calls it, when no MAC
    // has been gathered yet, and then there is nothing to write.
    auto store = [&] {
        if (mac.isEmpty())
            return true;
        update.addBindValue(mac);
        update.addBindValue(first);
        update.addBindValue(last);
        update.addBindValue(silent ? QStringLiteral("silent") : QStringLiteral("present"));
        update.addBindValue(orNull(jsonText(values)));
        update.addBindValue(last);
        return update.exec();
    };
    while (events.next()) {
        const QString next = events.value(0).toString();
        // The rows are ordered by MAC, so a new MAC means that the previous device is complete.
        // Its gathered state is then reset, or it would leak into the next one.
        if (next != mac) {
            if (!store())
                break;
            mac = next;
            values = QJsonObject();
            silent = false;
            first = events.value(3).toLongLong();
        }
        last = events.value(3).toLongLong();
        const QString kind = events.value(1).toString();
        const QJsonObject after = jsonObject(events.value(2));
        if (kind == QLatin1String("silent")) {
            // The values are kept, because a silent device is remembered with what it last had.
            silent = true;
            continue;
        }
        silent = false;
        // A change event holds only the fields that changed, so they are laid over the earlier
        // ones. Appeared with ip A and name X, then changed to ip B, gives ip B and name X; a
        // silence after that sets only the state.
        if (kind == QLatin1String("changed")) {
            for (auto it = after.constBegin(); it != after.constEnd(); ++it)
                values.insert(it.key(), it.value());
        } else if (!after.isEmpty()) {
            // An appearance carries the whole set of values and replaces what was gathered.
            values = after;
        }
    }
    // If a store in the loop failed, its error is still set and nothing more is tried. Otherwise
    // this call writes the last device, which no following MAC has closed.
    if (update.lastError().isValid() || !store()) {
        *error = update.lastError().text();
        *busy = isBusy(update.lastError());
        return false;
    }
    return true;
}

bool HistoryStore::layoutKnown(QString* error) const
{
    // LIMIT 0 fetches no rows, yet SQLite must still resolve every table and column named, so a
    // missing one fails the statement. Extra columns or tables go unnoticed.
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    for (const QString& sql :
         {QStringLiteral("SELECT %1, command_key FROM events LIMIT 0").arg(kEventColumns),
          QStringLiteral("SELECT mac, adapter, first_seen, last_seen, state, last_values, judged FROM devices LIMIT 0"),
          QStringLiteral("SELECT id, trusted FROM clock LIMIT 0")}) {
        if (!query.exec(sql)) {
            if (error)
                *error = query.lastError().text();
            return false;
        }
    }
    return true;
}

// Checks the file and then raises it to the current version, in an order that leaves a file it
// will not use unchanged: damage, a newer version and unknown tables are all looked for before the
// first write.
HistoryTrouble HistoryStore::prepareSchema(QString* error)
{
    bool busy = false;
    auto failed = [&](const QSqlError& sqlError) {
        if (error)
            *error = sqlError.text();
        return isBusy(sqlError) ? HistoryTrouble::Held : troubleOf(sqlError);
    };
    // A file that is no database, or a damaged one, fails here already: the check's own rows, not an
    // error of reaching the file, are what prove damage.
    QSqlQuery check(QSqlDatabase::database(m_connection, false));
    if (!check.exec(QStringLiteral("PRAGMA quick_check")) || !check.next()) {
        const HistoryTrouble trouble = failed(check.lastError());
        // "Not a database" is believed only of a file that does not start as one; a damaged page is
        // SQLite's own finding as it read it.
        const bool notADatabase = check.lastError().nativeErrorCode() == QLatin1String("26");
        // The file starts like a database although SQLite said otherwise, so the finding is in
        // doubt. It is reported as trouble reaching the file, which keeps open from moving it
        // aside.
        if (trouble == HistoryTrouble::Damaged && notADatabase && looksLikeDatabase(m_path))
            return HistoryTrouble::Io;
        return trouble;
    }
    // quick_check gives the single row "ok" when it finds nothing wrong; otherwise its first row
    // describes a problem and becomes the error text.
    if (check.value(0).toString() != QLatin1String("ok")) {
        if (error)
            *error = check.value(0).toString();
        return HistoryTrouble::Damaged;
    }
    // Ends the statement, which could otherwise stay active with its read lock while the steps
    // below need to write.
    check.finish();
    QString versionError;
    const int found = version(&versionError, &busy);
    if (found < 0) {
        if (error)
            *error = versionError;
        return busy ? HistoryTrouble::Held : HistoryTrouble::Io;
    }
    // Comes before the layout test, since a newer version may well have other tables.
    if (found > kVersion)
        return HistoryTrouble::Newer;
    // A file of this version with tables that are not ours is left as it is, not even its journal mode.
    if (found == kVersion && !layoutKnown(error))
        return HistoryTrouble::Foreign;
    // One step a version, each in its own transaction, so a file is never left between two. The
    // transaction takes the write lock at once and reads the version again: another process that
    // opened the same new file may have taken the step meanwhile.
    for (int step = found + 1; step <= kVersion; ++step) {
        QString stepError;
        // IMMEDIATE asks for the write lock now. A plain BEGIN would wait until the first write,
        // after the version had already been read.
        if (!exec(QStringLiteral("BEGIN IMMEDIATE"), &stepError, &busy)) {
            if (error)
                *error = stepError;
            return busy ? HistoryTrouble::Held : HistoryTrouble::Io;
        }
        const int now = version(&stepError, &busy);
        bool ok = now >= 0;
        // A newer program may have migrated the file between the first reading and this lock.
        if (ok && now > kVersion) {
            exec(QStringLiteral("ROLLBACK"));
            return HistoryTrouble::Newer;
        }
        // When another process has already taken this step the block is skipped, and the empty
        // transaction is simply committed. A file found at version 1 starts at step 2.
        if (ok && now < step) {
            if (step == 1) {
                // Once a statement has failed, the && keeps the remaining ones from running, so
                // stepError still tells of the first failure.
                for (const char* sql : kVersion1)
                    ok = ok && exec(QLatin1String(sql), &stepError, &busy);
            } else if (step == 2) {
                for (const char* sql : kVersion2)
                    ok = ok && exec(QLatin1String(sql), &stepError, &busy);
            } else if (step == 3) {
                ok = migrateToVersion3(&stepError, &busy);
            }
            ok = ok && exec(QStringLiteral("PRAGMA user_version = %1").arg(step), &stepError, &busy);
        }
        if (!ok || !exec(QStringLiteral("COMMIT"), &stepError, &busy)) {
            // Ends the transaction before layoutKnown is asked below, so that it sees the file as
            // it was before the step.
            exec(QStringLiteral("ROLLBACK"));
            if (error)
                *error = stepError;
            // A step that cannot be taken on a file of this version: its tables are not ours.
            return busy                                ? HistoryTrouble::Held
                   : layoutKnown(nullptr) || step == 1 ? HistoryTrouble::Io
                                                       : HistoryTrouble::Foreign;
        }
    }
    // Checks the result of the steps as well. IF NOT EXISTS passes over a table of the same name
    // with other columns, and this is where such a table is noticed.
    if (!layoutKnown(error))
        return HistoryTrouble::Foreign;
    // These come last because the journal mode is recorded in the file and cannot be switched to
    // WAL inside a transaction. The synchronous setting belongs to the connection and is therefore
    // set at each opening.
    QSqlQuery pragma(QSqlDatabase::database(m_connection, false));
    if (!pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
        !pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
        return failed(pragma.lastError());
    return HistoryTrouble::None;
}

// Renames a damaged file out of the way and returns its new name, or an empty string when that
// fails. The connection must be closed first.
QString HistoryStore::moveAside(const QString& path)
{
    const QString broken =
        path + QStringLiteral(".broken-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddTHHmmss"));
    // QFile::rename does not overwrite, so a name already taken, for instance by a second move
    // within the same second, counts as a failure and leaves both files alone.
    if (!QFile::rename(path, broken))
        return QString();
    // The journals take the same new name so that they still belong to the moved file, and so that
    // SQLite does not find them beside the new database.
    for (const char* journal : {"-wal", "-shm"}) {
        if (QFile::exists(path + QLatin1String(journal)))
            QFile::rename(path + QLatin1String(journal), broken + QLatin1String(journal));
    }
    return broken;
}

// Connects and brings the schema up to date. Another process that opens or migrates the same file at
// the same moment holds it briefly: that is waited out, and said in `error` if it lasts too long.
HistoryTrouble HistoryStore::connectAndPrepare(const QString& path, QString* error)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        HistoryTrouble trouble = HistoryTrouble::Io;
        // Each attempt starts with a fresh connection, and the schema check runs from the
        // beginning, because the other process may have changed the version meanwhile.
        if (connect(path, false, error))
            trouble = prepareSchema(error);
        if (trouble == HistoryTrouble::None)
            return trouble;
        // Every failure leaves the connection closed, so open must connect again if it wants
        // something more from the file.
        close();
        if (trouble != HistoryTrouble::Held)
            return trouble;
        // The limit is checked between attempts. Each attempt may itself wait in SQLite for the
        // busy timeout, so the whole can take longer than kBusyTimeoutMs.
        if (waited.elapsed() >= kBusyTimeoutMs) {
            *error = tr("another program holds it: %1").arg(*error);
            return trouble;
        }
        QThread::msleep(20);
    }
}

// Opens the file for writing. A true result can still come with a message, when a damaged file was
// replaced by a new one, so the message is worth showing either way.
bool HistoryStore::open(const QString& path, QString* message, HistoryTrouble* trouble)
{
    HistoryTrouble found = HistoryTrouble::None;
    // Captures found by reference, so the trouble reported is the one that holds at the moment of
    // return; set found before calling it.
    auto result = [&](bool ok, const QString& text) {
        if (message)
            *message = text;
        if (trouble)
            *trouble = found;
        return ok;
    };
    const QString shown = QDir::toNativeSeparators(path);
    QString why;
    // Must come before the connection, because SQLite would otherwise create the file itself with
    // the process's default rights.
    if (!makePrivate(path, &why)) {
        found = HistoryTrouble::Io;
        return result(false, tr("History is paused: %1.").arg(why));
    }
    QString error;
    found = connectAndPrepare(path, &error);
    switch (found) {
    case HistoryTrouble::None:
        return result(true, QString());
    case HistoryTrouble::Newer: {
        QString ignored;
        // connectAndPrepare has closed the file, so it is opened once more, read-only, just to
        // name its version in the message.
        connect(path, true, &ignored);
        const int version = this->version();
        close();
        return result(false, tr("History is off: %1 was written by a newer Quillscope (version %2), and is left as "
                                "it is.")
                                 .arg(shown)
                                 .arg(version));
    }
    case HistoryTrouble::Foreign:
        close();
        return result(false, tr("History is off: %1 has tables this Quillscope does not know (%2), and is left as it "
                                "is.")
                                 .arg(shown, error));
    // The one trouble that does not end here: the file is moved aside below and replaced.
    case HistoryTrouble::Damaged:
        break;
    case HistoryTrouble::Full:
    case HistoryTrouble::Held:
    case HistoryTrouble::Io:
    case HistoryTrouble::Rejected:
        close();
        return result(false,
                      tr("History is paused: %1 cannot be used now (%2). It is left as it is.").arg(shown, error));
    }
    close();
    const QString broken = moveAside(path);
    if (broken.isEmpty()) {
        found = HistoryTrouble::Io;
        return result(false, tr("History is paused: %1 is damaged (%2) and cannot be moved aside.").arg(shown, error));
    }
    const QString movedText = tr("The history file %1 was damaged (%2): it was moved to %3.")
                                  .arg(shown, error, QDir::toNativeSeparators(broken));
    QString again;
    // One new attempt and no loop, so a disk that damages each new file cannot fill the folder
    // with moved copies.
    if (!makePrivate(path, &why) || (found = connectAndPrepare(path, &again)) != HistoryTrouble::None) {
        close();
        // If makePrivate failed, found still holds Damaged from the first attempt. The damaged
        // file has been moved by now, so what remains is trouble in making a new one.
        if (found == HistoryTrouble::None || found == HistoryTrouble::Damaged)
            found = HistoryTrouble::Io;
        return result(
            false,
            movedText + QLatin1Char(' ') +
                tr("History is paused: a new %1 cannot be started (%2).").arg(shown, again.isEmpty() ? why : again));
    }
    found = HistoryTrouble::None;
    return result(true, movedText + QLatin1Char(' ') + tr("A new one was started."));
}

// Opens an existing file without changing its schema or its rights. An older version is accepted
// as it is, so a table added later may be missing, and queries on it must cope with that.
bool HistoryStore::openToRead(const QString& path, QString* message)
{
    QString error;
    // Tested first so that a wrong path gets a plain message instead of the driver's error.
    if (!QFileInfo(path).isFile()) {
        if (message)
            *message = tr("%1: there is no history file there").arg(QDir::toNativeSeparators(path));
        return false;
    }
    bool connected = connect(path, true, &error);
    // This is the first real read of the file, so problems with the journals or the format tend to
    // show here rather than in connect.
    int found = connected ? version(&error) : -1;
#ifdef Q_OS_UNIX
    // A reader of a file in write-ahead mode needs its -shm, which SQLite cannot make on a read-only
    // disk or in a folder this user may not write. With no -wal there, nothing is written to the file
    // now and all it holds is in it: it is read as it is.
    const QFileInfo real(QFileInfo(path).canonicalFilePath());
    // All three must hold: the normal way failed, no -wal holds further changes, and the folder is
    // not writable. With a -wal present, reading the file as immutable would miss what the -wal
    // still holds.
    if (found < 0 && !QFile::exists(real.filePath() + QLatin1String("-wal")) &&
        ::access(QFile::encodeName(real.absolutePath()).constData(), W_OK) != 0) {
        connected = connect(path, true, &error, true);
        found = connected ? version(&error) : -1;
    }
#endif
    // A version of 0 means that SQLite could read the file but no history schema was ever set up
    // in it; error is then empty and "no schema" is shown.
    if (!connected || found < 1) {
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

namespace {

// The words stored in the state column; "present" is also the column's default. Reading compares
// with "silent", so any other word counts as present.
QString stateWord(bool silent)
{
    return silent ? QStringLiteral("silent") : QStringLiteral("present");
}

} // namespace

// Writes one batch as a whole: observations are judged and inserted, the devices they touched are
// saved, and the sightings are merged in. Either all of it is committed or none. The events
// returned are those really recorded, with their ids, which may be fewer or more than the
// observations.
HistoryStore::Written HistoryStore::write(const QVector<HistoryEvent>& observations, const QVector<Sighting>& sightings)
{
    Written result;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // The error is taken before the rollback runs. The events gathered so far are cleared, since
    // their ids belong to rows that no longer exist.
    auto fail = [&](const QSqlError& sqlError) {
        result.error = sqlError.text();
        result.trouble = troubleOf(sqlError);
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        result.events.clear();
        return result;
    };
    if (!db.isOpen()) {
        result.error = tr("the file is not open");
        result.trouble = HistoryTrouble::Io;
        return result;
    }
    // The write lock from the first read on: what the file knows cannot change under the judgement.
    QSqlQuery begin(db);
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return fail(begin.lastError());
    QSqlQuery insert(db);
    // A command with a key is written when sent and again when it ends; the second insert meets
    // the unique index and updates the first row, which keeps its id and time. An empty adapter
    // does not wipe out a known one. The WHERE after the conflict column repeats the condition of
    // the partial index, without which SQLite does not match that index.
    insert.prepare(QStringLiteral(
        "INSERT INTO events (time, mac, adapter, kind, before, after, sent, action, reason, text, face, user, host, "
        "batch, command_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(command_key) WHERE command_key IS NOT NULL DO UPDATE SET adapter = CASE excluded.adapter WHEN '' "
        "THEN adapter ELSE excluded.adapter END, before = excluded.before, sent = excluded.sent, reason = "
        "excluded.reason, text = excluded.text"));
    // After an insert that became an update, the last insert id does not tell which row was
    // touched, so the row is looked up by its key.
    QSqlQuery keyed(db);
    keyed.prepare(QStringLiteral("SELECT id FROM events WHERE command_key = ?"));
    QSqlQuery lookup(db);
    lookup.prepare(
        QStringLiteral("SELECT adapter, first_seen, last_seen, state, last_values, judged FROM devices WHERE mac = ?"));
    // Each device is read once per batch. Later observations are judged against the record as the
    // earlier ones left it, not against the table, which is updated at the end.
    QHash<QString, KnownDevice> known;
    QStringList touched;
    for (const HistoryEvent& observation : observations) {
        QVector<HistoryEvent> events;
        // Commands are recorded as given; they are not judged and do not touch the devices table.
        if (observation.isCommand()) {
            events << observation;
        } else {
            auto it = known.find(observation.mac);
            if (it == known.end()) {
                KnownDevice device;
                lookup.addBindValue(observation.mac);
                if (!lookup.exec())
                    return fail(lookup.lastError());
                if (lookup.next()) {
                    device.exists = true;
                    device.adapter = lookup.value(0).toString();
                    device.firstMs = lookup.value(1).toLongLong();
                    device.lastMs = lookup.value(2).toLongLong();
                    device.silent = lookup.value(3).toString() == QLatin1String("silent");
                    device.values = jsonObject(lookup.value(4));
                    device.judgedMs = lookup.value(5).toLongLong();
                }
                // Resets the prepared statement, so it holds no open result while the inserts run
                // and can be bound again for the next device.
                lookup.finish();
                it = known.insert(observation.mac, device);
                touched << observation.mac;
            }
            // Changes the record inside the hash, which is what the devices loop below saves.
            events = judgeObservation(observation, *it);
        }
        for (HistoryEvent& event : events) {
            // Values are bound by position, so these calls must follow the column list of the
            // insert exactly.
            insert.addBindValue(event.time.toMSecsSinceEpoch());
            insert.addBindValue(event.mac);
            insert.addBindValue(orEmpty(event.adapter));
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
            insert.addBindValue(orNull(event.commandKey));
            if (!insert.exec())
                return fail(insert.lastError());
            if (event.commandKey.isEmpty()) {
                event.id = insert.lastInsertId().toLongLong();
            } else {
                keyed.addBindValue(event.commandKey);
                if (!keyed.exec() || !keyed.next())
                    return fail(keyed.lastError());
                event.id = keyed.value(0).toLongLong();
                keyed.finish();
            }
            result.events << event;
        }
    }
    // Every column is overwritten without merging. That is right because the record was read under
    // the same write lock and already combines old and new.
    QSqlQuery device(db);
    device.prepare(QStringLiteral(
        "INSERT INTO devices (mac, adapter, first_seen, last_seen, state, last_values, judged) VALUES (?, ?, ?, ?, ?, "
        "?, ?) ON CONFLICT(mac) DO UPDATE SET adapter = excluded.adapter, first_seen = excluded.first_seen, last_seen "
        "= excluded.last_seen, state = excluded.state, last_values = excluded.last_values, judged = excluded.judged"));
    for (const QString& mac : touched) {
        const KnownDevice& d = known[mac];
        // An observation of another kind, such as a conflict, passes through the judgement without
        // making its device known, so there may be nothing to save.
        if (!d.exists)
            continue;
        device.addBindValue(mac);
        device.addBindValue(orEmpty(d.adapter));
        device.addBindValue(d.firstMs);
        device.addBindValue(d.lastMs);
        device.addBindValue(stateWord(d.silent));
        device.addBindValue(orNull(jsonText(d.values)));
        device.addBindValue(d.judgedMs);
        if (!device.exec())
            return fail(device.lastError());
    }
    // Sightings only widen the span of time: a row of 100 to 200 and a sighting of 150 to 300 give
    // 100 to 300. State, values and judged time are left alone, and a device first met this way
    // gets the column defaults. This runs after the device rows, which would otherwise overwrite
    // the wider span.
    QSqlQuery seen(db);
    seen.prepare(QStringLiteral(
        "INSERT INTO devices (mac, adapter, first_seen, last_seen) VALUES (?, ?, ?, ?) ON CONFLICT(mac) DO UPDATE "
        "SET adapter = excluded.adapter, first_seen = MIN(first_seen, excluded.first_seen), "
        "last_seen = MAX(last_seen, excluded.last_seen)"));
    for (const Sighting& sighting : sightings) {
        seen.addBindValue(sighting.mac);
        seen.addBindValue(orEmpty(sighting.adapter));
        seen.addBindValue(sighting.firstMs);
        seen.addBindValue(sighting.lastMs);
        if (!seen.exec())
            return fail(seen.lastError());
    }
    // Ends the transaction that was begun by SQL above. A failure here, such as a full disk, is
    // rolled back like any other.
    if (!db.commit())
        return fail(db.lastError());
    result.ok = true;
    return result;
}

// Deletes events by age first, then the oldest written ones beyond keepNewest, and last the
// devices not seen since the limit. An invalid olderThan skips both steps that go by age. The
// result counts events and not devices.
qint64 HistoryStore::prune(const QDateTime& olderThan, qint64 keepNewest, int chunk)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    qint64 deleted = 0;
    if (olderThan.isValid()) {
        for (;;) {
            // Each DELETE is a transaction of its own, so other writers can get the lock between
            // chunks. With a chunk of 500 and 1200 old events it removes 500, 500 and 200, and the
            // short count ends the loop.
            QSqlQuery query(db);
            query.prepare(QStringLiteral(
                "DELETE FROM events WHERE id IN (SELECT id FROM events WHERE time < ? ORDER BY time, id LIMIT ?)"));
            query.addBindValue(olderThan.toMSecsSinceEpoch());
            query.addBindValue(chunk);
            if (!query.exec())
                break;
            const int n = query.numRowsAffected();
            deleted += std::max(n, 0);
            if (n < chunk)
                break;
        }
    }
    // Counted after the pass by age, so events already deleted are not deducted twice.
    const qint64 over = eventCount() - keepNewest;
    if (over > 0) {
        qint64 left = over;
        while (left > 0) {
            QSqlQuery query(db);
            // The first written go, not those of the earliest time: a clock set back stamps the newest
            // events with an old time.
            query.prepare(QStringLiteral("DELETE FROM events WHERE id IN (SELECT id FROM events ORDER BY id LIMIT ?)"));
            // The last chunk is cut to what is left: with 300 too many and a chunk of 200 it
            // deletes 200 and then 100, and goes no further.
            query.addBindValue(std::min<qint64>(left, chunk));
            // Stopping at zero rows keeps the loop from running on when another process has
            // deleted the events already.
            if (!query.exec() || query.numRowsAffected() <= 0)
                break;
            deleted += query.numRowsAffected();
            left -= query.numRowsAffected();
        }
    }
    if (olderThan.isValid()) {
        QSqlQuery devices(db);
        // A device's known values go with its row, so if it is seen again it is judged as one that
        // appeared.
        devices.prepare(QStringLiteral("DELETE FROM devices WHERE last_seen < ?"));
        devices.addBindValue(olderThan.toMSecsSinceEpoch());
        devices.exec();
    }
    return deleted;
}

qint64 HistoryStore::eventCount() const
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // A failure counts as 0 events, and prune then finds none beyond its limit and deletes nothing
    // for their number.
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM events")) || !query.next())
        return 0;
    return query.value(0).toLongLong();
}

// Gives the recorded trusted time. Where none has been noted, or the file is too old to have the
// clock table, the newest time in the file stands in for it.
qint64 HistoryStore::trustedClockMs() const
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (query.exec(QStringLiteral("SELECT trusted FROM clock WHERE id = 1")) && query.next())
        return query.value(0).toLongLong();
    return newestMs();
}

void HistoryStore::noteTrustedClock(qint64 ms)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // The table holds a single row with id 1. MAX keeps the later of the two times, so a writer
    // with a slower clock cannot move it back.
    query.prepare(
        QStringLiteral("INSERT INTO clock (id, trusted) VALUES (1, ?) ON CONFLICT(id) DO UPDATE SET trusted = "
                       "MAX(trusted, excluded.trusted)"));
    query.addBindValue(ms);
    query.exec();
}

qint64 HistoryStore::newestMs() const
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // MAX over an empty table is NULL, and the outer MAX of two values gives NULL if either is, so
    // each part is turned into 0 first. Should the query fail, the result is 0 as well.
    if (!query.exec(QStringLiteral("SELECT MAX(COALESCE((SELECT MAX(time) FROM events), 0), "
                                   "COALESCE((SELECT MAX(last_seen) FROM devices), 0))")) ||
        !query.next())
        return 0;
    return query.value(0).toLongLong();
}

namespace {

// The statement of a filter: its SQL and the values bound to it.
QString filterSql(const HistoryFilter& filter, QVariantList& values)
{
    // Each condition adds its placeholders and its values together, in the same order; forEachRow
    // binds them by position, so the two must stay in step. Conditions are joined by AND.
    QStringList where;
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
        // One placeholder for each kind, so three kinds give "kind IN (?,?,?)".
        QStringList marks;
        for (const QString& kind : filter.kinds) {
            marks << QStringLiteral("?");
            values << kind;
        }
        where << QStringLiteral("kind IN (%1)").arg(marks.join(QLatin1Char(',')));
    }
    if (!filter.text.isEmpty()) {
        QString pattern = filter.text;
        // Makes the search text literal for LIKE. The backslash is doubled first, or it would
        // double those added for the other two: 50%_a becomes 50\%\_a, and the wildcards around it
        // are added afterwards.
        pattern.replace(QLatin1String("\\"), QLatin1String("\\\\"))
            .replace(QLatin1String("%"), QLatin1String("\\%"))
            .replace(QLatin1String("_"), QLatin1String("\\_"));
        pattern = QLatin1Char('%') + pattern + QLatin1Char('%');
        QStringList any;
        // The value columns are searched as stored JSON text, so a field's name matches as well as
        // its content. The pattern is bound once for each column.
        for (const char* column : {"mac", "adapter", "kind", "before", "after", "sent", "reason", "text", "user"}) {
            any << QStringLiteral("%1 LIKE ? ESCAPE '\\'").arg(QLatin1String(column));
            values << pattern;
        }
        where << QLatin1Char('(') + any.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    QString sql = QStringLiteral("SELECT %1 FROM events").arg(kEventColumns);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    // In the order things happened: a command's record before the change it caused, whoever wrote first.
    sql += filter.newestFirst ? QStringLiteral(" ORDER BY time DESC, id DESC") : QStringLiteral(" ORDER BY time, id");
    // A limit of 0 or below means that all matching rows are given.
    if (filter.limit > 0)
        sql += QStringLiteral(" LIMIT %1").arg(filter.limit);
    return sql;
}

} // namespace

// Runs the filter and passes each row to the callback, with before, after and sent as the raw JSON
// texts. The same members inside row.event stay empty, and the command key is not loaded.
bool HistoryStore::forEachRow(const HistoryFilter& filter, const std::function<bool(const HistoryRow&)>& each) const
{
    QVariantList values;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    // filterSql also fills values, so it must run before the loop that binds them.
    query.prepare(filterSql(filter, values));
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        return false;
    // One row object is reused for the whole result, so a callback that wants to keep a row must
    // copy it.
    HistoryRow row;
    while (query.next()) {
        HistoryEvent& e = row.event;
        e.id = query.value(0).toLongLong();
        e.time = QDateTime::fromMSecsSinceEpoch(query.value(1).toLongLong(), Qt::UTC);
        e.mac = query.value(2).toString();
        e.adapter = query.value(3).toString();
        e.kind = query.value(4).toString();
        row.before = query.value(5).toByteArray();
        row.after = query.value(6).toByteArray();
        row.sent = query.value(7).toByteArray();
        e.action = query.value(8).toString();
        e.reason = query.value(9).toString();
        e.text = query.value(10).toString();
        e.face = query.value(11).toString();
        e.user = query.value(12).toString();
        e.host = query.value(13).toString();
        e.batch = query.value(14).toString();
        // A callback that returns false ends the reading early, and that still counts as success
        // below.
        if (!each(row))
            break;
    }
    // next() gives false both at the end and on an error, so the error has to be asked for to tell
    // them apart.
    return !query.lastError().isValid();
}

bool HistoryStore::forEach(const HistoryFilter& filter, const std::function<bool(const HistoryEvent&)>& each) const
{
    return forEachRow(filter, [&each](const HistoryRow& row) {
        // Copies the event before filling in its values, since the row is shared and constant. A
        // NULL column arrives as empty bytes, which parse to an empty object.
        HistoryEvent e = row.event;
        e.before = QJsonDocument::fromJson(row.before).object();
        e.after = QJsonDocument::fromJson(row.after).object();
        e.sent = QJsonDocument::fromJson(row.sent).object();
        return each(e);
    });
}

// Gathers all matching events in memory; forEach suits large results better. The success flag is
// dropped, so an error looks like a shorter or empty list.
QVector<HistoryEvent> HistoryStore::query(const HistoryFilter& filter) const
{
    QVector<HistoryEvent> events;
    forEach(filter, [&events](const HistoryEvent& e) {
        events.append(e);
        return true;
    });
    return events;
}

QHash<QString, QDateTime> HistoryStore::firstSeen() const
{
    QHash<QString, QDateTime> first;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    // Fails on a file of the first version, which has no devices table, and the result is then
    // empty.
    if (!query.exec(QStringLiteral("SELECT mac, first_seen FROM devices")))
        return first;
    while (query.next())
        first.insert(query.value(0).toString(), QDateTime::fromMSecsSinceEpoch(query.value(1).toLongLong(), Qt::UTC));
    return first;
}

// Gives the adapter recorded for each device's MAC; it is an empty string where none was known.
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
