// SPDX-License-Identifier: GPL-3.0-or-later
// History: which events the registry raises and which it keeps quiet, the SQLite file they go to
// (its mode, its schema and migration, a damaged or newer file), and the file under two writers at
// once, a writer killed mid-batch and a disk that fills up and frees again.
#include "commandframes.h"
#include "commandsender.h"
#include "deviceregistry.h"
#include "devicesession.h"
#include "history.h"
#include "historyevent.h"
#include "historystore.h"
#include "historywriter.h"
#include "labrecord.h"
#include "macindex.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

cmd_info device(int n, quint8 lastOctet, const char* name = "dev")
{
    cmd_info info = labRecord(0x20, n, lastOctet, name);
    std::strncpy(info.user_name, "qsadmin7", sizeof info.user_name - 1);
    std::strncpy(info.user_password, "Pw-4711-secret", sizeof info.user_password - 1);
    return info;
}

// A seen event as a writer gets it, `n` telling the MAC.
HistoryEvent seen(int n, const QString& kind = QStringLiteral("appeared"), qint64 ms = 1'800'000'000'000)
{
    HistoryEvent e;
    e.time = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    e.mac = QStringLiteral("02:00:00:00:%1:%2")
                .arg(n >> 8 & 0xff, 2, 16, QLatin1Char('0'))
                .arg(n & 0xff, 2, 16, QLatin1Char('0'));
    e.adapter = QStringLiteral("qsh0");
    e.kind = kind;
    e.after = QJsonObject{{"ip", "192.0.2.10"}, {"netmask", "255.255.255.0"}, {"name", "dev"}};
    return e;
}

int modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

QByteArray filesOf(const QString& dir)
{
    QByteArray all;
    for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::Files)) {
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}

// What another process sees of the file: its check and its number of events.
QPair<QString, qint64> inspect(const QString& path)
{
    QPair<QString, qint64> result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "inspect");
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec("PRAGMA integrity_check") && q.next())
                result.first = q.value(0).toString();
            if (q.exec("SELECT COUNT(*) FROM events") && q.next())
                result.second = q.value(0).toLongLong();
        }
    }
    QSqlDatabase::removeDatabase("inspect");
    return result;
}

// The child of the two-writer and kill tests: writes `batches` batches of `size` events of its own
// MACs, and says after each commit how many it has committed.
int childWrites(const QString& path, int tag, int batches, int size)
{
    HistoryStore store;
    QString message;
    if (!store.open(path, &message))
        return 2;
    QTextStream out(stdout);
    qint64 committed = 0;
    for (int b = 0; b < batches; ++b) {
        // Each batch changes the address of its devices: every observation is a change to write.
        QVector<HistoryEvent> events;
        for (int i = 0; i < size; ++i) {
            HistoryEvent e = seen(tag << 12 | i);
            e.after.insert("ip", QStringLiteral("198.51.100.%1").arg(b % 250));
            events.append(e);
        }
        const HistoryStore::Written written = store.write(events, {});
        if (!written.ok || written.events.size() != size) {
            out << "failed " << written.error << Qt::endl;
            return 3;
        }
        committed += size;
        out << "committed " << committed << Qt::endl;
    }
    return 0;
}

// The child of the clock tests: a run that opens history to write, as every command does, and
// records one device seen now by its own clock.
int childSeesNow(const QString& path)
{
    HistoryOptions options;
    options.path = path;
    HistoryWriter writer;
    writer.open(options);
    writer.write({seen(0xfff, QStringLiteral("appeared"), QDateTime::currentMSecsSinceEpoch())}, {});
    writer.finish();
    return 0;
}

// libfaketime, which sets a process's clock apart from the machine's; empty when not installed.
QString fakeTimeLibrary()
{
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                             "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1"})
        if (QFile::exists(QLatin1String(path)))
            return QLatin1String(path);
    return QString();
}

QProcess* startChild(const QString& path, int tag, int batches, int size)
{
    auto* child = new QProcess;
    child->start(QCoreApplication::applicationFilePath(),
                 {"--child", path, QString::number(tag), QString::number(batches), QString::number(size)});
    return child;
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT

private slots:
    void theRegistryRaisesEventsNotReplies()
    {
        DeviceRegistry registry;
        qint64 now = 10'000;
        registry.setClock([&] { return now; });
        registry.setCollectEvents(true);
        const QByteArray frame(59, '\x05');
        // The same values every 1.1 s: one event, however long it answers.
        for (int i = 0; i < 8; ++i, now += 1100)
            registry.apply(device(1, 10), frame, CaptureHandle(), false, {now, 0, -1, nullptr});
        QVector<DeviceEvent> events = registry.takeEvents();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().kind, DeviceEventKind::Appeared);
        QVERIFY(registry.takeEvents().isEmpty());

        // A new address: one change, with the field before and after.
        registry.apply(device(1, 11), frame, CaptureHandle(), false, {now, 0, -1, nullptr});
        registry.apply(device(1, 11), frame, CaptureHandle(), false, {now += 1100, 0, -1, nullptr});
        events = registry.takeEvents();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().kind, DeviceEventKind::Changed);
        const HistoryEvent changed = historyEventOf(events.first(), QDateTime::currentDateTimeUtc());
        QCOMPARE(changed.kind, QStringLiteral("changed"));
        QCOMPARE(changed.before, QJsonObject({{"ip", "192.0.2.10"}}));
        QCOMPARE(changed.after, QJsonObject({{"ip", "192.0.2.11"}}));

        // Another device takes its address: a conflict for both; it leaves, and the conflict ends.
        registry.apply(device(2, 11), frame, CaptureHandle(), false, {now += 100, 0, -1, nullptr});
        events = registry.takeEvents();
        QStringList kinds;
        for (const DeviceEvent& e : events)
            kinds << eventKindCode(e.kind);
        QCOMPARE(kinds, QStringList({"appeared", "conflict", "conflict"}));

        // Silent after the watch's limit, and back when it answers again.
        now += 8000;
        registry.apply(device(1, 11), frame, CaptureHandle(), false, {now, 0, -1, nullptr});
        registry.ageOut();
        kinds.clear();
        for (const DeviceEvent& e : registry.takeEvents())
            kinds << eventKindCode(e.kind) + " " + QString::number(e.mac[5]);
        QCOMPARE(kinds, QStringList({"silent 2", "conflict-ended 1"}));
        registry.apply(device(2, 12), frame, CaptureHandle(), false, {now += 100, 0, -1, nullptr});
        events = registry.takeEvents();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().kind, DeviceEventKind::Back);

        // Nothing of a device's credentials reaches what history keeps.
        const QByteArray kept = QJsonDocument(historyEventJson(historyEventOf(events.first(), QDateTime()))).toJson();
        QVERIFY(!kept.contains("Pw-4711"));
        QVERIFY(!kept.contains("qsadmin7"));
    }

    // Bytes the list does not show (after a text's end, NULs inside the model or the version) are
    // no change; a shown text that differs is one, kept as the list shows it.
    void theStreamedFormsAreTheEventsOwn_data()
    {
        // The export writes each row from the file's texts without building objects; it must say what
        // the object forms say, whatever a device or a user put in the texts.
        QTest::addColumn<bool>("command");
        QTest::addColumn<QString>("text");
        QTest::newRow("a change, plain") << false << QString();
        QTest::newRow("a conflict with controls and quotes")
            << false << QStringLiteral("02:00:00:00:20:09 \"a\\b\"\n\r\t\x01\x1f, \u2028 \u673a");
        QTest::newRow("a command of a batch") << true << QStringLiteral("applied: \"Rack\", 1,2\r\n");
    }
    void theStreamedFormsAreTheEventsOwn()
    {
        QFETCH(bool, command);
        QFETCH(QString, text);
        HistoryEvent e = seen(9, command ? QStringLiteral("command") : QStringLiteral("changed"));
        e.id = 42;
        e.before = QJsonObject{{"ip", "192.0.2.9"}, {"name", text}};
        e.after = QJsonObject{{"ip", "192.0.2.10"}, {"name", "caf\u00e9"}};
        e.text = text;
        if (command) {
            e.after = QJsonObject();
            e.sent = QJsonObject{{"ip", "192.0.2.10"}, {"mode", "Static IP"}};
            e.action = QStringLiteral("set");
            e.reason = QStringLiteral("applied");
            e.face = QStringLiteral("apply");
            e.user = QStringLiteral("ops");
            e.host = QStringLiteral("desk, 2");
            e.batch = QStringLiteral("plan.csv");
        }
        const auto held = [](const QJsonObject& o) {
            return o.isEmpty() ? QByteArray() : QJsonDocument(o).toJson(QJsonDocument::Compact);
        };
        const QByteArray streamed = historyEventJsonText(e, held(e.before), held(e.after), held(e.sent), 1);
        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(streamed, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, streamed.constData());
        QJsonObject expected = historyEventJson(e);
        expected.insert(QStringLiteral("schema"), 1);
        QCOMPARE(parsed.object(), expected);
    }

    void aChangeIsWhatTheListWouldShow_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QJsonObject>("changedBefore");
        QTest::addColumn<QJsonObject>("changedAfter");
        // "|" stands for a NUL.
        const auto bytes = [](const char* text) { return QByteArray(text).replace('|', '\0'); };
        QTest::newRow("padding after the name")
            << QByteArray("name") << bytes("dev|old-padding") << bytes("dev|new") << QJsonObject() << QJsonObject();
        QTest::newRow("NULs inside the model")
            << QByteArray("model") << bytes("QS|-900") << bytes("QS-9|00") << QJsonObject() << QJsonObject();
        QTest::newRow("padding after the extra version")
            << QByteArray("extra") << bytes("b7|x") << bytes("b7|y") << QJsonObject() << QJsonObject();
        QTest::newRow("a new name") << QByteArray("name") << bytes("dev") << bytes("d\xe9v-2")
                                    << QJsonObject{{"name", "dev"}}
                                    << QJsonObject{{"name", QString::fromUtf8("d\xef\xbf\xbdv-2")},
                                                   {"name_hex", "64e9762d32"}};
        QTest::newRow("a new extra version")
            << QByteArray("extra") << bytes("b7") << bytes("b8") << QJsonObject{{"version", "1.2 b7"}}
            << QJsonObject{{"version", "1.2 b8"}};
        QTest::newRow("a new model") << QByteArray("model") << bytes("QS-900") << bytes("QS-|910")
                                     << QJsonObject{{"model", "QS-900"}} << QJsonObject{{"model", "QS-910"}};
    }

    void aChangeIsWhatTheListWouldShow()
    {
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QJsonObject, changedBefore);
        QFETCH(QJsonObject, changedAfter);
        const auto withField = [&](const QByteArray& bytes) {
            cmd_info info = device(1, 10);
            std::memcpy(info.version, "1.2", 3);
            std::memcpy(info.model_number, "QS-900", 6);
            std::memcpy(info.version_extra, "b7", 2);
            char* to = field == "name" ? info.device_name : field == "model" ? info.model_number : info.version_extra;
            const size_t size = field == "name" ? sizeof info.device_name : sizeof info.model_number;
            std::memset(to, 0, size);
            std::memcpy(to, bytes.constData(), size_t(bytes.size()));
            return info;
        };
        DeviceRegistry registry;
        qint64 now = 10'000;
        registry.setClock([&] { return now; });
        registry.setCollectEvents(true);
        const QByteArray frame(59, '\x05');
        registry.apply(withField(before), frame, CaptureHandle(), false, {now, 0, -1, nullptr});
        QCOMPARE(registry.takeEvents().size(), 1);
        registry.apply(withField(after), frame, CaptureHandle(), false, {now += 1100, 0, -1, nullptr});
        const QVector<DeviceEvent> events = registry.takeEvents();
        if (changedAfter.isEmpty()) {
            QVERIFY(events.isEmpty());
            return;
        }
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().kind, DeviceEventKind::Changed);
        const HistoryEvent changed = historyEventOf(events.first(), QDateTime::currentDateTimeUtc());
        QCOMPARE(changed.before, changedBefore);
        QCOMPARE(changed.after, changedAfter);
    }

    void theFileIsAnOrdinaryPrivateDatabase()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("new/folder/history.sqlite");
        HistoryStore store;
        QString message;
        QVERIFY2(store.open(path, &message), qPrintable(message));
        QVERIFY(message.isEmpty());
        QCOMPARE(store.version(), HistoryStore::kVersion);
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(modeOf(dir.filePath("new/folder")), 0700);

        HistoryEvent command = seen(2, "command");
        command.after = {};
        command.before = QJsonObject{{"ip", "192.0.2.10"}, {"name", "50%_off"}};
        command.sent = QJsonObject{{"ip", "192.0.2.20"}};
        command.action = "set";
        command.reason = "applied";
        command.face = "cli";
        HistoryEvent renamed = seen(2, "changed", 1'800'000'100'000);
        renamed.after.insert("name", "renamed");
        const HistoryStore::Written written =
            store.write({seen(1), seen(2), renamed, command}, {Sighting{seen(1).mac, "qsh0", 1, 2}});
        QVERIFY(written.ok);
        // Two devices appeared, one of them changed its name, and a command.
        const QVector<HistoryEvent>& events = written.events;
        QCOMPARE(events.size(), 4);
        QCOMPARE(events.at(2).kind, QStringLiteral("changed"));
        QCOMPARE(events.at(2).before, QJsonObject({{"name", "dev"}}));
        QCOMPARE(events.at(2).after, QJsonObject({{"name", "renamed"}}));
        QVERIFY(events.at(0).id > 0 && events.at(1).id > events.at(0).id && events.at(3).id > events.at(2).id);

        // Read back as written, and found by MAC, kind, time and text (wildcards are plain text).
        const auto ids = [&](const HistoryFilter& filter) {
            QList<qint64> found;
            for (const HistoryEvent& e : store.query(filter))
                found << e.id;
            return found;
        };
        const QVector<HistoryEvent> all = store.query({});
        QCOMPARE(all.size(), 4);
        // In time order: the command, written last, happened with the first two.
        QCOMPARE(all.at(2).id, events.at(3).id);
        QCOMPARE(all.at(2).sent, command.sent);
        QCOMPARE(all.at(2).before, command.before);
        QCOMPARE(all.at(2).time, command.time);
        HistoryFilter byMac;
        byMac.mac = events.at(1).mac;
        QCOMPARE(ids(byMac), QList<qint64>({events.at(1).id, events.at(3).id, events.at(2).id}));
        HistoryFilter byKind;
        byKind.kinds = QStringList{"command", "appeared"};
        QCOMPARE(ids(byKind), QList<qint64>({events.at(0).id, events.at(1).id, events.at(3).id}));
        HistoryFilter bySince;
        bySince.since = QDateTime::fromMSecsSinceEpoch(1'800'000'050'000, Qt::UTC);
        QCOMPARE(ids(bySince), QList<qint64>({events.at(2).id}));
        HistoryFilter byText;
        byText.text = "0%_o";
        QCOMPARE(ids(byText), QList<qint64>({events.at(3).id}));
        byText.text = "0%xo";
        QVERIFY(ids(byText).isEmpty());
        QCOMPARE(store.firstSeen().value(events.first().mac).toMSecsSinceEpoch(), qint64(1));
        store.close();

        // Plain SQLite, in write-ahead mode, from the outside.
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "outside");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("PRAGMA journal_mode") && q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
            QVERIFY(q.exec("SELECT kind FROM events ORDER BY id") && q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("appeared"));
        }
        QSqlDatabase::removeDatabase("outside");
    }

    void aFileOfVersionOneIsMigrated()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "v1");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("CREATE TABLE events (id INTEGER PRIMARY KEY, time INTEGER NOT NULL, mac TEXT NOT NULL, "
                           "adapter TEXT NOT NULL DEFAULT '', kind TEXT NOT NULL, before TEXT, after TEXT, sent TEXT, "
                           "action TEXT, reason TEXT, text TEXT, face TEXT, user TEXT, host TEXT, batch TEXT)"));
            QVERIFY(q.exec("INSERT INTO events (time, mac, kind, after) VALUES (5000, '02:00:00:00:20:01', "
                           "'appeared', '{\"ip\":\"192.0.2.10\",\"name\":\"dev\",\"netmask\":\"255.255.255.0\"}'), "
                           "(9000, '02:00:00:00:20:01', 'silent', NULL), (7000, '02:00:00:00:20:02', 'appeared', "
                           "'{\"ip\":\"192.0.2.10\",\"name\":\"dev\",\"netmask\":\"255.255.255.0\"}')"));
            QVERIFY(q.exec("PRAGMA user_version = 1"));
        }
        QSqlDatabase::removeDatabase("v1");
        HistoryStore store;
        QString message;
        QVERIFY2(store.open(path, &message), qPrintable(message));
        QCOMPARE(store.version(), HistoryStore::kVersion);
        QCOMPARE(store.eventCount(), qint64(3));
        const QHash<QString, QDateTime> first = store.firstSeen();
        QCOMPARE(first.value("02:00:00:00:20:01").toMSecsSinceEpoch(), qint64(5000));
        QCOMPARE(first.value("02:00:00:00:20:02").toMSecsSinceEpoch(), qint64(7000));
        HistoryFilter one;
        one.mac = "02:00:00:00:20:01";
        QCOMPARE(store.query(one).size(), 2);
        // Fault: the devices a migrated file knew were "appeared" once more. They are known as the
        // file last saw them: the one silent is back, the other answers as before (nothing to say),
        // and a new address is a change from the one the file kept.
        HistoryEvent moved = seen(0x2002, "appeared", 20000);
        moved.after.insert("ip", "192.0.2.99");
        const HistoryStore::Written written = store.write({seen(0x2001, "appeared", 20000), moved}, {});
        QVERIFY(written.ok);
        QStringList kinds;
        for (const HistoryEvent& e : written.events)
            kinds << e.mac.right(1) + " " + e.kind;
        QCOMPARE(kinds, QStringList({"1 back", "2 changed"}));
        QCOMPARE(written.events.last().before, QJsonObject({{"ip", "192.0.2.10"}}));
    }

    void aFileOfANewerVersionIsLeftAlone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "newer");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("CREATE TABLE events (id INTEGER PRIMARY KEY, future TEXT)"));
            QVERIFY(q.exec("PRAGMA user_version = 9"));
        }
        QSqlDatabase::removeDatabase("newer");
        const QByteArray before = filesOf(dir.path());
        HistoryStore store;
        QString message;
        QVERIFY(!store.open(path, &message));
        QVERIFY2(message.contains("newer Quillscope (version 9)"), qPrintable(message));
        QCOMPARE(filesOf(dir.path()), before);
        QVERIFY(!store.openToRead(path, &message));
    }

    void aDamagedFileIsMovedAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("no database") << QByteArray("these are not the bytes of a database\n").repeated(200);
        // A real file whose pages past the header were overwritten.
        QTest::newRow("damaged pages") << QByteArray();
    }

    void aDamagedFileIsMovedAside()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite");
        if (content.isEmpty()) {
            {
                HistoryStore store;
                QVERIFY(store.open(path, nullptr));
                QVector<HistoryEvent> events;
                for (int i = 0; i < 500; ++i)
                    events.append(seen(i));
                QVERIFY(store.write(events, {}).ok);
            }
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            content = file.readAll();
            QVERIFY(content.size() > 8192);
            file.seek(4096);
            file.write(QByteArray(content.size() - 4096, '\xA5'));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        HistoryStore store;
        QString message;
        QVERIFY2(store.open(path, &message), qPrintable(message));
        // Both files are named.
        QVERIFY2(message.contains("The history file " + path + " was damaged") &&
                     message.contains("moved to " + path + ".broken-") && message.contains("A new one was started"),
                 qPrintable(message));
        const QStringList aside = QDir(dir.path()).entryList({"history.sqlite.broken-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(QFileInfo(dir.filePath(aside.first())).size(), qint64(content.size()));
        QCOMPARE(store.eventCount(), qint64(0));
        QVERIFY(store.write({seen(1)}, {}).ok);
    }

    void twoProcessesWritingAtOnceLoseNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite");
        std::unique_ptr<QProcess> a(startChild(path, 1, 150, 20));
        std::unique_ptr<QProcess> b(startChild(path, 2, 150, 20));
        QVERIFY(a->waitForFinished(60000) && b->waitForFinished(60000));
        QCOMPARE(a->exitCode(), 0);
        QCOMPARE(b->exitCode(), 0);
        const auto [check, count] = inspect(path);
        QCOMPARE(check, QStringLiteral("ok"));
        QCOMPARE(count, qint64(2 * 150 * 20));
        QCOMPARE(QDir(dir.path()).entryList({"history.sqlite.broken-*"}, QDir::Files), QStringList());
    }

    // A new file that another program is still making is held for a moment: it is waited for, and
    // never taken for a damaged one and moved aside under the other program's writes.
    void aFileHeldByAnotherProgramIsNotDamaged_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<bool>("opens");
        QTest::newRow("held briefly") << 400 << true;
        QTest::newRow("held past the wait") << HistoryStore::kBusyTimeoutMs + 1500 << false;
    }

    void aFileHeldByAnotherProgramIsNotDamaged()
    {
        QFETCH(int, holdMs);
        QFETCH(bool, opens);
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite");
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
        std::atomic<int> holding{0};
        std::thread holder([&] {
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "holder");
                db.setDatabaseName(path);
                QSqlQuery q(db);
                const bool held = db.open() && q.exec("BEGIN EXCLUSIVE") && q.exec("CREATE TABLE making (x INTEGER)");
                holding = held ? 1 : -1;
                QThread::msleep(holdMs);
                q.exec("COMMIT");
            }
            QSqlDatabase::removeDatabase("holder");
        });
        auto join = qScopeGuard([&] { holder.join(); });
        while (holding == 0)
            QThread::msleep(5);
        QCOMPARE(holding.load(), 1);
        HistoryStore store;
        QString message;
        QCOMPARE(store.open(path, &message), opens);
        join.dismiss();
        holder.join();
        QCOMPARE(QDir(dir.path()).entryList({"history.sqlite.broken-*"}, QDir::Files), QStringList());
        if (opens) {
            QVERIFY2(message.isEmpty(), qPrintable(message));
            QCOMPARE(store.version(), HistoryStore::kVersion);
            QVERIFY(store.write({seen(1)}, {}).ok);
        } else {
            QVERIFY2(message.contains("another program holds it"), qPrintable(message));
            QVERIFY(!store.isOpen());
        }
        // What the other program made is still there.
        auto drop = qScopeGuard([] { QSqlDatabase::removeDatabase("after"); });
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "after");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec("SELECT COUNT(*) FROM making"));
        }
    }

    void aKillDuringWritesKeepsWhatWasCommitted()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite");
        std::unique_ptr<QProcess> child(startChild(path, 3, 100000, 200));
        qint64 committed = 0;
        while (committed < 20000 && child->waitForReadyRead(30000)) {
            while (child->canReadLine()) {
                const QByteArray line = child->readLine().trimmed();
                if (line.startsWith("committed "))
                    committed = line.mid(10).toLongLong();
            }
        }
        QVERIFY(committed >= 20000);
        ::kill(pid_t(child->processId()), SIGKILL);
        child->waitForFinished();
        // Lines said after the last read were committed too.
        for (const QByteArray& line : child->readAllStandardOutput().split('\n'))
            if (line.startsWith("committed "))
                committed = line.mid(10).toLongLong();
        const auto [check, count] = inspect(path);
        QCOMPARE(check, QStringLiteral("ok"));
        QVERIFY2(count >= committed && count <= committed + 200, qPrintable(QString::number(count)));
        QCOMPARE(count % 200, qint64(0)); // never half a batch
    }

    void aFullDiskStopsHistoryUntilThereIsRoom()
    {
        if (geteuid() != 0)
            QSKIP("needs root for a small file system in a private mount namespace");
        QTemporaryDir dir;
        // A small file system that only this process sees: what waits fits once the filler goes.
        QVERIFY(unshare(CLONE_NEWNS) == 0);
        QVERIFY(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0);
        QVERIFY(mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, "size=16m") == 0);
        const QString path = dir.filePath("history.sqlite");

        QThread thread;
        auto* writer = new HistoryWriter;
        writer->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, writer, &QObject::deleteLater);
        const auto cleanup = qScopeGuard([&] {
            thread.quit();
            thread.wait();
            umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
        });
        QSignalSpy stopped(writer, &HistoryWriter::stopped);
        QSignalSpy resumed(writer, &HistoryWriter::resumed);
        QSignalSpy opened(writer, &HistoryWriter::opened);
        thread.start();
        HistoryOptions options;
        options.path = path;
        options.retryMs = 200;
        QMetaObject::invokeMethod(writer, "open", Qt::QueuedConnection, Q_ARG(HistoryOptions, options));
        QTRY_VERIFY(!opened.isEmpty());
        QVERIFY(opened.first().first().toBool());

        // A filler takes all the room that is left.
        QFile filler(dir.filePath("filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        while (filler.write(QByteArray(4096, 'x')) == 4096 && filler.flush()) {
        }
        filler.close();
        int sent = 0;
        for (int round = 0; round < 40 && stopped.isEmpty(); ++round) {
            QVector<HistoryEvent> events;
            for (int i = 0; i < 200; ++i)
                events.append(seen(sent++));
            QMetaObject::invokeMethod(writer, "write", Qt::QueuedConnection, Q_ARG(QVector<HistoryEvent>, events),
                                      Q_ARG(QVector<Sighting>, {}));
            QTest::qWait(20);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!stopped.isEmpty(), 10000);
        QVERIFY2(stopped.first().first().toString().contains("History is paused: the disk of"),
                 qPrintable(stopped.first().first().toString()));
        QVERIFY(resumed.isEmpty());

        // Room again: what waited is written, and it is said.
        QVERIFY(filler.remove());
        QTRY_VERIFY_WITH_TIMEOUT(!resumed.isEmpty(), 10000);
        QMetaObject::invokeMethod(writer, "finish", Qt::BlockingQueuedConnection);
        const auto [check, count] = inspect(path);
        QCOMPARE(check, QStringLiteral("ok"));
        QCOMPARE(count, qint64(sent));
    }

    void aFullDiskAtStartLeavesTheFileAsItIs()
    {
        // Fault: any failure to open that was not "busy" moved the file aside, a full disk included:
        // the intact file became history.sqlite.broken-<time>, a new one took its place, history never
        // resumed, and the next run called every known device "appeared".
        if (geteuid() != 0)
            QSKIP("needs root for a small file system in a private mount namespace");
        QTemporaryDir dir;
        QVERIFY(unshare(CLONE_NEWNS) == 0);
        QVERIFY(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0);
        QVERIFY(mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, "size=16m") == 0);
        const auto unmount = qScopeGuard([&] { umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH); });
        const QString path = dir.filePath("history.sqlite");
        {
            HistoryStore store;
            QVERIFY(store.open(path, nullptr));
            QVector<HistoryEvent> known;
            for (int i = 1; i <= 50; ++i)
                known << seen(i) << seen(i, "silent", 1'800'000'001'000);
            QVERIFY(store.write(known, {}).ok);
        }
        const auto checksum = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                                  : QByteArray();
        };
        const QByteArray intact = checksum();
        QFile filler(dir.filePath("filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        while (filler.write(QByteArray(4096, 'x')) == 4096 && filler.flush()) {
        }
        filler.close();

        QThread thread;
        auto* writer = new HistoryWriter;
        writer->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, writer, &QObject::deleteLater);
        const auto stop = qScopeGuard([&] {
            thread.quit();
            thread.wait();
        });
        QSignalSpy opened(writer, &HistoryWriter::opened);
        QSignalSpy stopped(writer, &HistoryWriter::stopped);
        QSignalSpy resumed(writer, &HistoryWriter::resumed);
        thread.start();
        HistoryOptions options;
        options.path = path;
        options.retryMs = 100;
        QMetaObject::invokeMethod(writer, "open", Qt::QueuedConnection, Q_ARG(HistoryOptions, options));
        QTRY_VERIFY(!opened.isEmpty());
        QVERIFY(opened.first().at(2).toBool()); // kept: paused, not off
        QVector<HistoryEvent> again;
        for (int i = 1; i <= 51; ++i)
            again << seen(i, "appeared", 1'800'000'002'000);
        QMetaObject::invokeMethod(writer, "write", Qt::QueuedConnection, Q_ARG(QVector<HistoryEvent>, again),
                                  Q_ARG(QVector<Sighting>, {}));
        QTRY_VERIFY_WITH_TIMEOUT(!stopped.isEmpty() || !opened.first().at(0).toBool(), 5000);
        QTest::qWait(500);
        QCOMPARE(QDir(dir.path()).entryList({"history.sqlite.broken-*"}, QDir::Files), QStringList());
        QCOMPARE(checksum(), intact);
        const QString said =
            opened.first().at(0).toBool() ? stopped.first().first().toString() : opened.first().at(1).toString();
        QVERIFY2(said.contains("History is paused") && said.contains(path), qPrintable(said));

        // Room again: history takes up the same file, and the devices it knew are back, not new.
        QVERIFY(filler.remove());
        QTRY_VERIFY_WITH_TIMEOUT(!resumed.isEmpty(), 10000);
        QMetaObject::invokeMethod(writer, "finish", Qt::BlockingQueuedConnection, Q_ARG(int, 0));
        HistoryStore store;
        QVERIFY(store.openToRead(path, nullptr));
        HistoryFilter later;
        later.since = QDateTime::fromMSecsSinceEpoch(1'800'000'002'000, Qt::UTC);
        QStringList kinds;
        for (const HistoryEvent& e : store.query(later))
            kinds << e.kind;
        QCOMPARE(kinds.count("back"), 50);
        QCOMPARE(kinds.count("appeared"), 1);
        QCOMPARE(kinds.size(), 51);
    }

    void aFileOnAReadOnlyDiskCanBeRead()
    {
        // Fault: an intact file on a read-only disk (a backup, a mounted image), closed cleanly, was
        // "not a history file Quillscope can read (no schema)": SQLite could not make the -shm a
        // reader of a file in write-ahead mode needs.
        if (geteuid() != 0)
            QSKIP("needs root for a small file system in a private mount namespace");
        QTemporaryDir dir;
        QVERIFY(unshare(CLONE_NEWNS) == 0);
        QVERIFY(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0);
        const QByteArray where = QFile::encodeName(dir.path());
        QVERIFY(mount("tmpfs", where.constData(), "tmpfs", 0, "size=16m") == 0);
        const auto unmount = qScopeGuard([&] { umount2(where.constData(), MNT_DETACH); });
        const QString path = dir.filePath("history.sqlite");
        {
            HistoryStore store;
            QVERIFY(store.open(path, nullptr));
            QVERIFY(store.write({seen(1), seen(2), seen(3)}, {}).ok);
        }
        QVERIFY(!QFile::exists(path + "-wal"));
        QVERIFY(mount("tmpfs", where.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=16m") == 0);
        HistoryStore store;
        QString message;
        QVERIFY2(store.openToRead(path, &message), qPrintable(message));
        QCOMPARE(store.query({}).size(), 3);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"history.sqlite"}));
    }

    void aSightingIsJudgedAgainstWhatTheFileKnows_data()
    {
        // Runs, one after the other or at once, each a writer's observations ("kind:MAC:ip"), and the
        // events the file holds at the end ("kind MAC", with "changed" followed by its fields).
        QTest::addColumn<QStringList>("runs");
        QTest::addColumn<QStringList>("kept");
        // Fault: every run wrote one "back" per device on the segment, also while a watch saw them all
        // along; and a rename between runs was only a "back" with the new name.
        QTest::newRow("the same devices run after run")
            << QStringList{"appeared:1:10 appeared:2:10", "appeared:1:10 appeared:2:10", "appeared:2:10"}
            << QStringList{"appeared 1", "appeared 2"};
        QTest::newRow("renamed between two runs")
            << QStringList{"appeared:1:10", "appeared:1:20"} << QStringList{"appeared 1", "changed 1 ip"};
        QTest::newRow("silent, then back with another address")
            << QStringList{"appeared:1:10 silent:1:10", "appeared:1:20"}
            << QStringList{"appeared 1", "silent 1", "back 1", "changed 1 ip"};
        // Fault: with four writers a rename was written four times.
        QTest::newRow("four writers see one rename")
            << QStringList{"appeared:1:10", "changed:1:20", "changed:1:20", "changed:1:20", "appeared:1:20"}
            << QStringList{"appeared 1", "changed 1 ip"};
        QTest::newRow("two writers see one silence and one return")
            << QStringList{"appeared:1:10", "silent:1:10", "silent:1:10", "back:1:10", "appeared:1:10"}
            << QStringList{"appeared 1", "silent 1", "back 1"};
        // Fault: a change judged by the session alone carried a "before" the file never had.
        QTest::newRow("a change whose before the file never had")
            << QStringList{"appeared:1:10", "changed:1:30"} << QStringList{"appeared 1", "changed 1 ip"};
        QTest::newRow("a device the file never knew, reported back")
            << QStringList{"back:1:10"} << QStringList{"appeared 1"};
    }
    void aSightingIsJudgedAgainstWhatTheFileKnows()
    {
        QFETCH(QStringList, runs);
        QFETCH(QStringList, kept);
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite");
        qint64 ms = 1'800'000'000'000;
        for (const QString& run : runs) {
            HistoryStore store;
            QVERIFY(store.open(path, nullptr));
            QVector<HistoryEvent> observations;
            for (const QString& step : run.split(' ')) {
                HistoryEvent e = seen(step.section(':', 1, 1).toInt(), step.section(':', 0, 0), ms += 1000);
                e.after.insert("ip", QString("192.0.2." + step.section(QLatin1Char(':'), 2, 2)));
                if (e.kind == "changed")
                    e.before = QJsonObject{{"ip", "192.0.2.1"}, {"netmask", "255.255.255.0"}, {"name", "dev"}};
                observations << e;
            }
            QVERIFY(store.write(observations, {}).ok);
        }
        HistoryStore store;
        QVERIFY(store.openToRead(path, nullptr));
        QStringList kinds;
        for (const HistoryEvent& e : store.query({})) {
            QString line = e.kind + " " + QString::number(e.mac.right(2).toInt(nullptr, 16));
            if (e.kind == "changed") {
                line += " " + e.after.keys().join(',');
                QCOMPARE(e.before.value("ip").toString(), QStringLiteral("192.0.2.10"));
            }
            kinds << line;
        }
        QCOMPARE(kinds, kept);
    }

    void aLateObservationForgesNoChange()
    {
        // Fault: a writer that committed late (a list's sighting gathered for a moment, or kept during a
        // pause) was judged against what another writer had seen after it: a device seen at .20 between
        // its changes .10 -> .20 -> .10 was written as one more change .10 -> .20, the file then held
        // .20 for a device at .10, and the next sighting of .10 was one more forged change.
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite");
        const auto at = [](int octet, const QString& kind, qint64 ms) {
            HistoryEvent e = seen(1, kind, ms);
            e.after.insert("ip", QStringLiteral("192.0.2.%1").arg(octet));
            if (kind == "changed")
                e.before = QJsonObject{{"ip", QStringLiteral("192.0.2.%1").arg(octet == 10 ? 20 : 10)}};
            return e;
        };
        const qint64 t = 1'800'000'000'000;
        HistoryStore watch;
        QVERIFY(watch.open(path, nullptr));
        HistoryStore list;
        QVERIFY(list.open(path, nullptr));
        QVERIFY(watch.write({at(10, "appeared", t)}, {}).ok);
        QVERIFY(watch.write({at(20, "changed", t + 2000), at(10, "changed", t + 4000)}, {}).ok);
        QVERIFY(list.write({at(20, "appeared", t + 3000)}, {}).ok);   // seen at 3 s, written after 4 s
        QVERIFY(watch.write({at(10, "appeared", t + 60000)}, {}).ok); // the watch restarted: still .10
        QStringList kinds;
        for (const HistoryEvent& e : list.query({}))
            kinds << e.kind + (e.kind == "changed" ? " " + e.after.value("ip").toString() : QString());
        QCOMPARE(kinds, QStringList({"appeared", "changed 192.0.2.20", "changed 192.0.2.10"}));
    }

    void aFloodOfNewDevicesIsNewWhateverTheSightings()
    {
        // Fault: the minute's sightings made devices known before their own events were written, so
        // never-seen devices were stored as "back" (an intruder's arrival hidden as a return).
        QTemporaryDir dir;
        HistoryOptions options;
        options.path = dir.filePath("history.sqlite");
        HistoryWriter writer;
        writer.open(options);
        QVector<SeenNow> sightings;
        QVector<DeviceEvent> events;
        for (int n = 0; n < 3000; ++n) {
            sightings.append(SeenNow{(quint64(2) << 40) | quint64(n), QStringLiteral("qsh0"), 1, 2});
            DeviceEvent event;
            event.mac = MacAddress{2, 0, 0, 0, quint8(n >> 8), quint8(n)};
            event.adapter = QStringLiteral("qsh0");
            event.capturedMs = n;
            event.after = valuesOf(device(n, 10));
            events.append(event);
        }
        writer.writeSightings(sightings);
        writer.writeSeen(events, 1'800'000'000'000);
        writer.finish();
        HistoryStore store;
        QVERIFY(store.openToRead(options.path, nullptr));
        HistoryFilter back;
        back.kinds = QStringList{"back"};
        QCOMPARE(store.query(back).size(), 0);
        HistoryFilter appeared;
        appeared.kinds = QStringList{"appeared"};
        QCOMPARE(store.query(appeared).size(), 3000);
    }

    void aCommandWhoseDeviceLeftStopsNothing()
    {
        // Fault: a command's event took its adapter from the device's record when it ended; a device
        // dropped before that (silent, or its adapter left out) gave it none, the whole batch failed on
        // "adapter NOT NULL", and history stopped for the rest of the run. Fault: on a busy machine the
        // writer's thread was told to quit before it took the last writes and the finish, so they were
        // dropped and the run said nothing was lost (run several at once to see it).
        QTemporaryDir dir;
        HistoryOptions options;
        options.path = dir.filePath("history.sqlite");
        qint64 now = 100'000;
        auto session = std::make_unique<DeviceSession>();
        session->registry().setClock([&now] { return now; });
        History history(options);
        history.setWaitForCommandRecords(true);
        history.attach(*session, QStringLiteral("cli"));
        const cmd_info target = device(1, 10);
        session->file(target, QByteArray(59, '\x05'), CaptureHandle());
        QByteArray frame = buildShortCommand(QByteArray(59, '\x05'), wire::kOpReboot, macFromBytes(target.mac), true);
        QCOMPARE(sendCommand(session->registry(), frame, frame.size(), CaptureHandle(), 0x0A0200C0u, nullptr, nullptr,
                             60000, [](const CaptureHandle&, const QByteArray&, int) { return true; }),
                 SendResult::Sent);
        // The device falls silent and is dropped while its command waits; then others come.
        now += 20'000;
        session->watchTick();
        QVERIFY(!session->registry().find(macFromBytes(target.mac)));
        for (int n = 2; n <= 4; ++n)
            session->file(device(n, quint8(10 + n)), QByteArray(59, '\x05'), CaptureHandle());
        now += 70'000;
        session->judgeDeadlines();
        QVERIFY(!session->registry().commands().hasPending());
        QCOMPARE(history.finish().unwritten, qint64(0));
        HistoryStore store;
        QVERIFY(store.openToRead(options.path, nullptr));
        QStringList kinds;
        for (const HistoryEvent& e : store.query({}))
            kinds << e.mac.right(1) + " " + e.kind + (e.isCommand() ? " " + e.reason : QString());
        // (The test's clock runs ahead of the wall clock: the times, and so the order, are its own.)
        kinds.sort();
        QVERIFY2(kinds.size() == 6, qPrintable(kinds.join(", ")));
        QCOMPARE(kinds, QStringList({"1 appeared", "1 command not-confirmed", "1 silent", "2 appeared", "3 appeared",
                                     "4 appeared"}));
    }

    void aRowTheFileRefusesIsSetApart()
    {
        // Fault: one event the file refused failed its whole batch, and the batch was tried again every
        // 10 s for good while every later event piled up and was lost at exit.
        QTemporaryDir dir;
        HistoryOptions options;
        options.path = dir.filePath("history.sqlite");
        {
            HistoryStore store;
            QVERIFY(store.open(options.path, nullptr));
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "refuse");
            db.setDatabaseName(options.path);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec("CREATE TRIGGER refuse BEFORE INSERT ON events WHEN NEW.adapter = 'refused' "
                                       "BEGIN SELECT RAISE(ABORT, 'refused by the file'); END"));
        }
        QSqlDatabase::removeDatabase("refuse");
        HistoryWriter writer;
        QSignalSpy notices(&writer, &HistoryWriter::notice);
        QSignalSpy stopped(&writer, &HistoryWriter::stopped);
        QSignalSpy ended(&writer, &HistoryWriter::ended);
        writer.open(options);
        QVector<HistoryEvent> events;
        for (int i = 0; i < 9; ++i) {
            events.append(seen(i));
            if (i == 4)
                events.last().adapter = "refused";
        }
        writer.write(events, {});
        writer.finish();
        QVERIFY(stopped.isEmpty());
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().first().toString().contains("left out 1 event"),
                 qPrintable(notices.first().first().toString()));
        // Not kept, so counted at the end (the command line's status 14).
        QCOMPARE(ended.first().first().toLongLong(), qint64(1));
        QVERIFY2(ended.first().at(1).toString().contains("refused by the file"),
                 qPrintable(ended.first().at(1).toString()));
        HistoryStore store;
        QVERIFY(store.openToRead(options.path, nullptr));
        QCOMPARE(store.eventCount(), qint64(8));
    }

    void theClockCannotWipeHistory()
    {
        // Fault: one run with the clock 401 days ahead deleted all real history, silently. Here the
        // file's newest event is 401 days before the clock: nothing goes by age, and it is said.
        QTemporaryDir dir;
        HistoryOptions options;
        options.path = dir.filePath("history.sqlite");
        const qint64 day = 86'400'000;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        {
            HistoryStore store;
            QVERIFY(store.open(options.path, nullptr));
            QVector<HistoryEvent> events;
            for (int i = 0; i < 20; ++i)
                events.append(seen(i, "appeared", now - (420 - i) * day)); // 420 to 401 days ago
            QVERIFY(store.write(events, {}).ok);
        }
        HistoryWriter writer;
        QSignalSpy notices(&writer, &HistoryWriter::notice);
        writer.open(options);
        writer.finish();
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().first().toString().contains("deletes no events by age"),
                 qPrintable(notices.first().first().toString()));
        HistoryStore store;
        QVERIFY(store.openToRead(options.path, nullptr));
        QCOMPARE(store.eventCount(), qint64(20));
    }

    void aClockAheadRunAfterRunWipesNothing()
    {
        // Fault: a run with the clock 401 days ahead held back, but wrote its events at that time;
        // the next run, its clock still ahead, found them the newest of the file, trusted its clock
        // and deleted every real event by age.
        const QString library = fakeTimeLibrary();
        if (library.isEmpty())
            QSKIP("needs libfaketime (package faketime)");
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite");
        const qint64 day = 86'400'000;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        {
            HistoryStore store;
            QVERIFY(store.open(path, nullptr));
            QVector<HistoryEvent> events;
            for (int i = 0; i < 20; ++i)
                events.append(seen(i, "appeared", now - (20 - i) * day)); // 20 days ago up to yesterday
            QVERIFY(store.write(events, {}).ok);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_PRELOAD", library);
        env.insert("FAKETIME", "+401d");
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
        for (int run = 0; run < 2; ++run) {
            QProcess child;
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {"--child-now", path});
            QVERIFY(child.waitForFinished(60000));
            QCOMPARE(child.exitCode(), 0);
        }
        HistoryStore store;
        QVERIFY(store.openToRead(path, nullptr));
        HistoryFilter ahead;
        ahead.mac = seen(0xfff).mac;
        const QVector<HistoryEvent> written = store.query(ahead);
        // The runs' clock was ahead indeed (else this test proves nothing).
        QCOMPARE(written.size(), 1);
        QVERIFY(written.first().time.toMSecsSinceEpoch() > now + 400 * day);
        QCOMPARE(store.eventCount(), qint64(21));
    }

    void aClockSetBackLosesNotTheNewestToTheCap()
    {
        // Fault: beyond the cap, the events of the earliest time went first, so what was written
        // last, while the clock was set back a year, was deleted before events truly older.
        QTemporaryDir dir;
        HistoryStore store;
        QVERIFY(store.open(dir.filePath("history.sqlite"), nullptr));
        const qint64 day = 86'400'000;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QVector<HistoryEvent> events;
        for (int i = 0; i < 10; ++i)
            events.append(seen(i, "appeared", now - (10 - i) * day)); // 10 days ago up to yesterday
        for (int i = 10; i < 15; ++i)
            events.append(seen(i, "appeared", now - 365 * day + i * 1000)); // today, by a clock a year behind
        QVERIFY(store.write(events, {}).ok);
        QCOMPARE(store.prune(QDateTime(), 10, 3), qint64(5));
        QStringList left;
        for (const HistoryEvent& e : store.query({}))
            left << QString::number(e.mac.right(2).toInt(nullptr, 16));
        left.sort();
        QCOMPARE(left, QStringList({"10", "11", "12", "13", "14", "5", "6", "7", "8", "9"}));
    }

    void whatWasLostDuringAPauseIsCountedAtTheEnd()
    {
        // Fault: events that did not fit in memory while history was paused were said once it took up
        // again, and then forgotten: the run ended as if all were written (status 0, not 14).
        QTemporaryDir dir;
        HistoryOptions options;
        options.path = dir.filePath("history.sqlite");
        options.maxBacklog = 10;
        options.retryMs = 20;
        HistoryWriter writer;
        QSignalSpy stopped(&writer, &HistoryWriter::stopped);
        QSignalSpy resumed(&writer, &HistoryWriter::resumed);
        QSignalSpy ended(&writer, &HistoryWriter::ended);
        writer.open(options);
        const auto drop = qScopeGuard([] { QSqlDatabase::removeDatabase("holder"); });
        {
            // Another program holds the file past the writer's wait.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "holder");
            db.setDatabaseName(options.path);
            QVERIFY(db.open());
            QSqlQuery hold(db);
            QVERIFY(hold.exec("BEGIN EXCLUSIVE"));
            QVector<HistoryEvent> events;
            for (int i = 0; i < 20; ++i)
                events.append(seen(i));
            writer.write(events, {});
            writer.writeNow(seen(20));
            QCOMPARE(stopped.size(), 1);
            QVERIFY(hold.exec("COMMIT"));
        }
        writer.finish(30000);
        QCOMPARE(resumed.size(), 1);
        QVERIFY2(resumed.first().first().toString().contains("11 older event(s)"),
                 qPrintable(resumed.first().first().toString()));
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.first().first().toLongLong(), qint64(11));
        HistoryStore store;
        QVERIFY(store.openToRead(options.path, nullptr));
        QCOMPARE(store.eventCount(), qint64(10));
    }

    void aSymlinkedFileIsPrivateWhereItLives_data()
    {
        QTest::addColumn<bool>("targetThere");
        // Fault: a link to a file not made yet was taken as there already, and SQLite made the file
        // with the mode of the umask (0644).
        QTest::newRow("a link to no file yet") << false;
        // Fault: the -wal and -shm beside the link were tightened, not those beside the file, where
        // SQLite keeps them.
        QTest::newRow("a link into another folder") << true;
    }
    void aSymlinkedFileIsPrivateWhereItLives()
    {
        QFETCH(bool, targetThere);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("elsewhere"));
        const QString target = dir.filePath("elsewhere/kept.sqlite");
        // Another program's connection, open throughout: its -wal and -shm stay (the last to close
        // removes them).
        HistoryStore other;
        if (targetThere) {
            QVERIFY(other.open(target, nullptr));
            QVERIFY(other.write({seen(1)}, {}).ok);
            for (const char* part : {"", "-wal", "-shm"})
                QVERIFY(::chmod(QFile::encodeName(target + part).constData(), 0644) == 0);
        }
        const QString link = dir.filePath("history.sqlite");
        QVERIFY(QFile::link(target, link));
        const mode_t mask = ::umask(022);
        const auto restore = qScopeGuard([mask] { ::umask(mask); });
        HistoryStore store;
        QString message;
        QVERIFY2(store.open(link, &message), qPrintable(message));
        QVERIFY(store.write({seen(2)}, {}).ok);
        for (const char* part : {"", "-wal", "-shm"}) {
            QVERIFY2(QFile::exists(target + part), part);
            QCOMPARE(modeOf(target + part), 0600);
        }
        QVERIFY(QFileInfo(link).isSymLink());
    }

    void aPathThatIsNoFileIsLeftAsItIs_data()
    {
        QTest::addColumn<bool>("device");
        // Fault: the mode of whatever the path named was set to 0600: --history /dev/null, run as root,
        // took /dev/null from every other user of the machine (here a device of its own, 1:3 as it).
        QTest::newRow("a device") << true;
        QTest::newRow("a folder") << false;
    }
    void aPathThatIsNoFileIsLeftAsItIs()
    {
        QFETCH(bool, device);
        if (device && geteuid() != 0)
            QSKIP("needs root to make a device");
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite");
        const QByteArray name = QFile::encodeName(path);
        QVERIFY(device ? ::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0
                       : ::mkdir(name.constData(), 0755) == 0);
        QVERIFY(::chmod(name.constData(), device ? 0666 : 0755) == 0);
        HistoryStore store;
        QString message;
        HistoryTrouble trouble = HistoryTrouble::None;
        QVERIFY(!store.open(path, &message, &trouble));
        QVERIFY2(message.contains(path + " is not a file"), qPrintable(message));
        QCOMPARE(trouble, HistoryTrouble::Io);
        QCOMPARE(modeOf(path), device ? 0666 : 0755);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                 QStringList({"history.sqlite"}));
    }

    void theFileIsPrivateWhoeverMadeIt()
    {
        // Fault: a file (or its -wal and -shm) that another program made 0644 was written as it was.
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite");
        {
            HistoryStore store;
            QVERIFY(store.open(path, nullptr));
            QVERIFY(store.write({seen(1)}, {}).ok);
            for (const char* part : {"", "-wal", "-shm"})
                QVERIFY(::chmod(QFile::encodeName(path + part).constData(), 0644) == 0);
            store.close();
        }
        QVERIFY(QFile::link(path, dir.filePath("linked.sqlite")));
        HistoryStore store;
        QVERIFY(store.open(dir.filePath("linked.sqlite"), nullptr));
        for (const char* part : {"", "-wal", "-shm"})
            if (QFile::exists(path + part))
                QCOMPARE(modeOf(path + part), 0600);
    }

    void aForeignLayoutIsLeftAlone()
    {
        // Fault: a file of this version number but other tables failed every batch for the whole run.
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "foreign");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("CREATE TABLE events (id INTEGER PRIMARY KEY, what TEXT)"));
            QVERIFY(q.exec("CREATE TABLE devices (mac TEXT PRIMARY KEY)"));
            QVERIFY(q.exec(QStringLiteral("PRAGMA user_version = %1").arg(HistoryStore::kVersion)));
        }
        QSqlDatabase::removeDatabase("foreign");
        const QByteArray before = filesOf(dir.path());
        HistoryOptions options;
        options.path = path;
        options.retryMs = 20;
        HistoryWriter writer;
        QSignalSpy opened(&writer, &HistoryWriter::opened);
        QSignalSpy stopped(&writer, &HistoryWriter::stopped);
        writer.open(options);
        QCOMPARE(opened.size(), 1);
        QVERIFY(!opened.first().at(0).toBool());
        QVERIFY(!opened.first().at(2).toBool()); // off for the run, not paused
        QVERIFY2(opened.first().at(1).toString().contains("tables this Quillscope does not know"),
                 qPrintable(opened.first().at(1).toString()));
        writer.write({seen(1)}, {});
        QTest::qWait(100);
        writer.finish();
        QVERIFY(stopped.isEmpty());
        QCOMPARE(filesOf(dir.path()), before);
    }

    void aLargeBurstIsWrittenInParts()
    {
        // A burst's events become rows and are written a part at a time, each part in a transaction
        // of its own: all of them, in order, wherever the parts fall across the batches they came in.
        QTemporaryDir dir;
        HistoryOptions options;
        options.path = dir.filePath("history.sqlite");
        HistoryWriter writer;
        writer.open(options);
        QSignalSpy written(&writer, &HistoryWriter::written);
        int n = 0;
        for (const int size : {4999, 4000, 3001}) {
            QVector<DeviceEvent> events;
            for (int i = 0; i < size; ++i, ++n) {
                DeviceEvent event;
                event.mac = MacAddress{2, 0, 0, 0, quint8(n >> 8), quint8(n)};
                event.adapter = QStringLiteral("qsh0");
                event.capturedMs = n;
                event.after = valuesOf(device(n, 10));
                events.append(event);
            }
            writer.writeSeen(events, 1'800'000'000'000);
        }
        writer.finish();
        int total = 0;
        for (const QList<QVariant>& part : written) {
            QVERIFY(part.first().toInt() <= HistoryWriter::kRowsPerWrite);
            total += part.first().toInt();
        }
        QCOMPARE(total, 12000);
        QCOMPARE(written.size(), 3);
        HistoryStore store;
        QVERIFY(store.openToRead(options.path, nullptr));
        const QVector<HistoryEvent> kept = store.query({});
        QCOMPARE(kept.size(), 12000);
        // In the order they came: the burst's first, and its last.
        QCOMPARE(kept.first().mac, QStringLiteral("02:00:00:00:00:00"));
        QCOMPARE(kept.at(4999).mac, QStringLiteral("02:00:00:00:13:87"));
        QCOMPARE(kept.at(5000).mac, QStringLiteral("02:00:00:00:13:88"));
        QCOMPARE(kept.last().mac, QStringLiteral("02:00:00:00:2E:DF"));
    }

    void retentionDropsTheOldestEvents()
    {
        QTemporaryDir dir;
        HistoryStore store;
        QVERIFY(store.open(dir.filePath("history.sqlite"), nullptr));
        const qint64 day = 86'400'000;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QVector<HistoryEvent> events;
        for (int i = 0; i < 30; ++i)
            events.append(seen(i, "appeared", now - (30 - i) * day)); // 30 days ago up to yesterday
        const HistoryStore::Written written = store.write(events, {});
        QVERIFY(written.ok);
        events = written.events;
        // Older than 10 days, then beyond the 5 newest.
        QCOMPARE(store.prune(QDateTime::fromMSecsSinceEpoch(now - 10 * day), 1000, 7), qint64(20));
        QCOMPARE(store.prune(QDateTime::fromMSecsSinceEpoch(now - 10 * day), 5, 2), qint64(5));
        const QVector<HistoryEvent> left = store.query({});
        QCOMPARE(left.size(), 5);
        QCOMPARE(left.first().id, events.at(25).id);
        QCOMPARE(left.last().id, events.at(29).id);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--child-now") == 0)
        return childSeesNow(QString::fromLocal8Bit(argv[2]));
    if (argc == 6 && std::strcmp(argv[1], "--child") == 0)
        return childWrites(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    TestHistory test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_history.moc"
