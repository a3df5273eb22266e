// SPDX-License-Identifier: GPL-3.0-or-later
// History: which events the registry raises and which it keeps quiet, the SQLite file they go to
// (its mode, its schema and migration, a damaged or newer file), and the file under two writers at
// once, a writer killed mid-batch and a disk that fills up and frees again.
#include "deviceregistry.h"
#include "historyevent.h"
#include "historystore.h"
#include "historywriter.h"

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
#include <unistd.h>

namespace {

cmd_info device(int n, quint8 lastOctet, const char* name = "dev")
{
    cmd_info info{};
    const quint8 mac[6] = {0x02, 0, 0, 0, 0x20, quint8(n)};
    std::memcpy(info.mac, mac, 6);
    const quint8 ip[4] = {192, 0, 2, lastOctet};
    std::memcpy(info.ip, ip, 4);
    const quint8 mask[4] = {255, 255, 255, 0};
    std::memcpy(info.netmask, mask, 4);
    const quint8 gw[4] = {192, 0, 2, 254};
    std::memcpy(info.gateway, gw, 4);
    std::strncpy(info.device_name, name, sizeof info.device_name - 1);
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
        QVector<HistoryEvent> events;
        for (int i = 0; i < size; ++i)
            events.append(seen(tag << 12 | (b * size + i) % 4096));
        QString error;
        if (!store.write(events, {}, &error)) {
            out << "failed " << error << Qt::endl;
            return 3;
        }
        committed += size;
        out << "committed " << committed << Qt::endl;
    }
    return 0;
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
        QVector<HistoryEvent> events{seen(1), seen(2, "changed", 1'800'000'100'000), command};
        QVERIFY(store.write(events, {Sighting{events.first().mac, "qsh0", 1, 2}}));
        QVERIFY(events.at(0).id > 0 && events.at(1).id > events.at(0).id && events.at(2).id > events.at(1).id);

        // Read back as written, and found by MAC, kind, time and text (wildcards are plain text).
        const auto ids = [&](const HistoryFilter& filter) {
            QList<qint64> found;
            for (const HistoryEvent& e : store.query(filter))
                found << e.id;
            return found;
        };
        const QVector<HistoryEvent> all = store.query({});
        QCOMPARE(all.size(), 3);
        QCOMPARE(all.at(2).sent, command.sent);
        QCOMPARE(all.at(2).before, command.before);
        QCOMPARE(all.at(2).time, command.time);
        HistoryFilter byMac;
        byMac.mac = events.at(1).mac;
        QCOMPARE(ids(byMac), QList<qint64>({events.at(1).id, events.at(2).id}));
        HistoryFilter byKind;
        byKind.kinds = QStringList{"command", "appeared"};
        QCOMPARE(ids(byKind), QList<qint64>({events.at(0).id, events.at(2).id}));
        HistoryFilter bySince;
        bySince.since = QDateTime::fromMSecsSinceEpoch(1'800'000'050'000, Qt::UTC);
        QCOMPARE(ids(bySince), QList<qint64>({events.at(1).id}));
        HistoryFilter byText;
        byText.text = "0%_o";
        QCOMPARE(ids(byText), QList<qint64>({events.at(2).id}));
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
            QVERIFY(q.exec("INSERT INTO events (time, mac, kind) VALUES (5000, '02:00:00:00:20:01', 'appeared'), "
                           "(9000, '02:00:00:00:20:01', 'silent'), (7000, '02:00:00:00:20:02', 'appeared')"));
            QVERIFY(q.exec("PRAGMA user_version = 1"));
        }
        QSqlDatabase::removeDatabase("v1");
        HistoryStore store;
        QString message;
        QVERIFY2(store.open(path, &message), qPrintable(message));
        QCOMPARE(store.version(), 2);
        QCOMPARE(store.eventCount(), qint64(3));
        const QHash<QString, QDateTime> first = store.firstSeen();
        QCOMPARE(first.value("02:00:00:00:20:01").toMSecsSinceEpoch(), qint64(5000));
        QCOMPARE(first.value("02:00:00:00:20:02").toMSecsSinceEpoch(), qint64(7000));
        HistoryFilter one;
        one.mac = "02:00:00:00:20:01";
        QCOMPARE(store.query(one).size(), 2);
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
                QVERIFY(store.write(events, {}));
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
        QVERIFY2(message.contains("was damaged or unreadable") && message.contains(path + ".broken-"),
                 qPrintable(message));
        const QStringList aside = QDir(dir.path()).entryList({"history.sqlite.broken-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(QFileInfo(dir.filePath(aside.first())).size(), qint64(content.size()));
        QCOMPARE(store.eventCount(), qint64(0));
        QVector<HistoryEvent> events{seen(1)};
        QVERIFY(store.write(events, {}));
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
            QVector<HistoryEvent> events{seen(1)};
            QVERIFY(store.write(events, {}));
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
        QVERIFY2(stopped.first().first().toString().contains("History stopped"),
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

    void aDeviceKnownBeforeIsBackNotNew()
    {
        QTemporaryDir dir;
        HistoryOptions options;
        options.path = dir.filePath("history.sqlite");
        const auto run = [&](const QVector<HistoryEvent>& events) {
            HistoryWriter writer;
            writer.open(options);
            QVector<Sighting> sightings;
            for (const HistoryEvent& e : events)
                sightings.append(Sighting{e.mac, e.adapter, 1, 2});
            writer.write(events, sightings);
            writer.finish();
        };
        HistoryEvent elsewhere = seen(1);
        elsewhere.adapter = "qsh1";
        run({seen(1)});
        // The next run: the same device on the same adapter, on another one, and a new device.
        run({seen(1), elsewhere, seen(2)});
        run({seen(2)});
        HistoryStore store;
        QVERIFY(store.openToRead(options.path, nullptr));
        QStringList kinds;
        for (const HistoryEvent& e : store.query({}))
            kinds << e.kind + " " + e.mac.right(1) + " " + e.adapter;
        QCOMPARE(kinds,
                 QStringList({"appeared 1 qsh0", "back 1 qsh0", "appeared 1 qsh1", "appeared 2 qsh0", "back 2 qsh0"}));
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
        QVERIFY(store.write(events, {}));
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
    if (argc == 6 && std::strcmp(argv[1], "--child") == 0)
        return childWrites(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    TestHistory test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_history.moc"
