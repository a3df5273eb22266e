// SPDX-License-Identifier: GPL-3.0-or-later
// What exporting history costs: a file of N events (10,000, 100,000 and 1,000,000 by default) is made
// once, then `quillscope-cli history --format F` writes all of it to /dev/null, once per format. For
// each: the wall time and the program's peak resident memory, so that memory staying flat as the
// events grow is seen side by side.
//   bench_export [CLI] [EVENTS ...]
#include "historystore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Events as devices of a /16 leave them: appearances, changes and silences, one second apart.
bool makeFile(const QString& path, qint64 events)
{
    {
        // The insert below needs the events table, which nothing here creates, so the store opens
        // the file first. Its scope ends before the second connection writes to the same file.
        HistoryStore store;
        if (!store.open(path, nullptr))
            return false;
    }
    bool ok = false;
    {
        // This scope destroys the query and the connection object before removeDatabase, which Qt
        // requires to be called with neither still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make"));
        db.setDatabaseName(path);
        // One transaction holds all the rows; otherwise SQLite would commit after each insert,
        // which is far slower at a million.
        if (db.open() && db.transaction()) {
            QSqlQuery insert(db);
            insert.prepare(QStringLiteral("INSERT INTO events (time, mac, adapter, kind, before, after) "
                                          "VALUES (?, ?, 'eth1', ?, ?, ?)"));
            ok = true;
            for (qint64 i = 0; i < events && ok; ++i) {
                const int device = int(i % 65536);
                // The first 65,536 events let each device appear once; later rounds alternate
                // between changed and silent. 100,000 events give 65,536 appeared and 34,464
                // changed, while 10,000 give appearances alone.
                const char* kind = i < 65536 ? "appeared" : (i / 65536) % 2 ? "changed" : "silent";
                // Values bind by position, so these calls must keep the order of the placeholders:
                // time, mac, kind, before, after.
                insert.addBindValue(qint64(1'790'000'000'000) + i * 1000);
                // The device number's high and low bytes end the MAC in hex and the address in
                // decimal: device 43981 (0xABCD) gets 02:00:00:00:AB:CD and 10.0.171.205.
                insert.addBindValue(QStringLiteral("02:00:00:00:%1:%2")
                                        .arg(device >> 8, 2, 16, QLatin1Char('0'))
                                        .arg(device & 0xff, 2, 16, QLatin1Char('0'))
                                        .toUpper());
                insert.addBindValue(QLatin1String(kind));
                insert.addBindValue(qstrcmp(kind, "changed") == 0 ? QStringLiteral("{\"ip\":\"10.0.0.1\"}")
                                                                  : QString());
                insert.addBindValue(
                    QStringLiteral(
                        "{\"gateway\":\"10.0.0.254\",\"ip\":\"10.0.%1.%2\",\"mode\":\"Static IP\",\"model\":\"QS-100\","
                        "\"name\":\"Device-%3\",\"netmask\":\"255.255.0.0\",\"version\":\"V1.2 build 7\"}")
                        .arg(device >> 8)
                        .arg(device & 0xff)
                        .arg(device));
                // A failed insert ends the loop and skips the commit, so the caller gets false.
                ok = insert.exec();
            }
            ok = ok && db.commit();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("make"));
    return ok;
}

// The status stays -1 unless the program exits by itself, so a run killed by a signal counts as
// failed.
struct Run {
    double seconds = 0;
    long peakKb = 0;
    int status = -1;
};

// Runs the program with its output to /dev/null and measures it.
Run measure(const QString& cli, const QStringList& args)
{
    Run run;
    QElapsedTimer clock;
    clock.start();
    const pid_t child = fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        // These arrays own the bytes that argv points into, so they must live until execv; the
        // loop below takes references because pointers into copies would dangle.
        QVector<QByteArray> words{QFile::encodeName(cli)};
        for (const QString& a : args)
            words << a.toUtf8();
        std::vector<char*> argv;
        for (QByteArray& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit leaves the parent's buffered output and exit handlers
        // alone, and 127 comes back as the run's status.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, so an earlier, larger run can't raise the peak.
    // Linux gives ru_maxrss in kilobytes.
    wait4(child, &status, 0, &usage);
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.peakKb = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString cli = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../src/quillscope-cli"));
    // A first argument that starts with a digit is an event count; anything else is the program's
    // path.
    if (!args.isEmpty() && !args.first().at(0).isDigit())
        cli = args.takeFirst();
    QList<qint64> sizes;
    for (const QString& a : args)
        sizes << a.toLongLong();
    if (sizes.isEmpty())
        sizes = {10000, 100000, 1000000};
    QTemporaryDir dir;
    std::printf("%-10s %-6s %10s %12s\n", "events", "format", "seconds", "peak MB");
    for (const qint64 events : sizes) {
        const QString path = dir.filePath(QStringLiteral("history-%1.sqlite").arg(events));
        if (!makeFile(path, events)) {
            std::fprintf(stderr, "bench_export: the file of %lld events could not be made\n", events);
            return 1;
        }
        for (const char* format : {"csv", "jsonl", "json", "table"}) {
            const Run run = measure(cli, {QStringLiteral("history"), QStringLiteral("--history"), path,
                                          QStringLiteral("--format"), QLatin1String(format)});
            if (run.status != 0) {
                std::fprintf(stderr, "bench_export: history --format %s ended with %d\n", format, run.status);
                return 1;
            }
            std::printf("%-10lld %-6s %10.2f %12.1f\n", events, format, run.seconds, run.peakKb / 1024.0);
            std::fflush(stdout);
        }
    }
    return 0;
}
