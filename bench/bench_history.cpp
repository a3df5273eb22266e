// SPDX-License-Identifier: GPL-3.0-or-later
// What history costs the window (offscreen, real engine, emulated devices), with history off and on,
// side by side:
//   appear   65,536 devices answering the first request: time from it until all are listed, and the
//            GUI thread's longest busy stretch; then all of them falling silent
//   change   10,000 listed devices all answering with another address at once: time until every row
//            shows it, and the longest stretch
//   flood    10,000 new MACs answering unasked at 100,000 replies a second for 10 s: the longest
//            stretch and the CPU
//   file     events written, the file's size and the bytes per event
//
// Runs in the host namespace of tests/net/with-netns.sh; starts the emulator in the device one.
//   bench_history [APPEAR_DEVICES] [CHANGE_DEVICES] [FLOOD_RATE]
#include "benchsupport.h"
#include "devicetable.h"
#include "history.h"
#include "historystore.h"
#include "listdata.h"
#include "mainwindow.h"
#include "watchdog.h"

#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstdio>

using namespace bench;

namespace {

struct Figures {
    qint64 appearMs = -1;
    double appearLongest = 0;
    qint64 silentMs = -1;
    double silentLongest = 0;
    qint64 changeMs = -1;
    double changeLongest = 0;
    double floodLongest = 0;
    double floodCpu = 0;
    qint64 events = 0;
    qint64 fileBytes = 0;
};

// Waits until the table holds `rows` rows (or none, for 0), and says when on `clock`.
qint64 waitForRows(QTableWidget* table, int rows, Heartbeat& heart, const QElapsedTimer& clock, int ms)
{
    qint64 at = -1;
    heart.onTick([&] {
        if (at < 0 && (rows == 0 ? table->rowCount() == 0 : table->rowCount() >= rows))
            at = clock.elapsed();
    });
    waitUntil([&] { return at >= 0; }, ms);
    heart.onTick({});
    return at;
}

Figures run(bool history, int appear, int change, int floodRate, const QString& folder)
{
    Figures f;
    const QString file = folder + (history ? QStringLiteral("/on.sqlite") : QStringLiteral("/off.sqlite"));
    qputenv("QUILLSCOPE_HISTORY", file.toLocal8Bit());
    QSettings(QStringLiteral("Quillscope"), QStringLiteral("quillscope"))
        .setValue(QStringLiteral("history/enabled"), history);
    QElapsedTimer clock;
    clock.start();
    Heartbeat heart;
    {
        Emulator devices;
        devices.start({"--count", QString::number(appear), "--ip", "10.0.0.1", "--mac", "02:00:00:00:00:01"}, &clock);
        waitUntil([&] { return devices.readyAt >= 0; }, 10000);
        auto window = std::make_unique<MainWindow>();
        window->resize(1280, 800);
        window->show();
        auto* table = window->findChild<QTableWidget*>(QStringLiteral("tableWidget"));
        heart.reset();
        const qint64 listedAt = waitForRows(table, appear, heart, clock, 120000);
        f.appearMs = listedAt < 0 ? -1 : listedAt - devices.firstRequestAt;
        f.appearLongest = heart.longestMs();
        settle(1000);
        devices.stop();
        heart.reset();
        const qint64 silentFrom = clock.elapsed();
        const qint64 emptyAt = waitForRows(table, 0, heart, clock, 60000);
        f.silentMs = emptyAt < 0 ? -1 : emptyAt - silentFrom;
        f.silentLongest = heart.longestMs();

        // 10,000 devices, then the same MACs at other addresses, all at once.
        Emulator before;
        before.start({"--count", QString::number(change), "--ip", "10.1.0.1", "--mac", "02:00:00:20:00:01"});
        waitForRows(table, change, heart, clock, 60000);
        settle(1500);
        before.stop();
        heart.reset();
        const qint64 changedFrom = clock.elapsed();
        Emulator after;
        after.start({"--count", QString::number(change), "--ip", "10.2.0.1", "--mac", "02:00:00:20:00:01"});
        // Every row read at most every 20 ms: the check is the benchmark's own cost, the same either way.
        qint64 changedAt = -1;
        QElapsedTimer lastCheck;
        lastCheck.start();
        waitUntil(
            [&] {
                if (lastCheck.elapsed() < 20)
                    return false;
                lastCheck.restart();
                if (table->rowCount() < change)
                    return false;
                for (int row = 0; row < table->rowCount(); ++row) {
                    const QTableWidgetItem* ip = table->item(row, DeviceTable::kIpColumn);
                    if (!ip || !ip->text().startsWith(QLatin1String("10.2.")))
                        return false;
                }
                changedAt = clock.elapsed();
                return true;
            },
            60000);
        f.changeMs = changedAt < 0 ? -1 : changedAt - changedFrom;
        f.changeLongest = heart.longestMs();
        after.stop();
        waitForRows(table, 0, heart, clock, 60000);

        // A flood of new MACs, each answering many times: one event each, however often it answers.
        if (floodRate > 0) {
            Emulator flood;
            heart.reset();
            const double cpuStart = cpuMs();
            flood.start({"--count", "10000", "--ip", "10.200.0.1", "--mac", "02:00:00:40:00:01", "--push-rate",
                         QString::number(floodRate), "--push-seconds", "10"});
            settle(10500);
            f.floodCpu = (cpuMs() - cpuStart) / 105.0;
            f.floodLongest = heart.longestMs();
            flood.stop();
        }
        window->close();
    }
    if (history) {
        HistoryStore store;
        if (store.openToRead(file, nullptr))
            f.events = store.eventCount();
        store.close();
        for (const char* suffix : {"", "-wal"})
            f.fileBytes += QFileInfo(file + QLatin1String(suffix)).size();
    }
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir folder;
    // Settings and history of the benchmark's own, never the user's.
    qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toLocal8Bit());
    QApplication app(argc, argv);
    const int appear = argc > 1 ? QByteArray(argv[1]).toInt() : 65536;
    const int change = argc > 2 ? QByteArray(argv[2]).toInt() : 10000;
    const int floodRate = argc > 3 ? QByteArray(argv[3]).toInt() : 100000;
    // A GUI stretch over a second (or QS_WATCHDOG_MS) writes the GUI thread's stack to standard error.
    const int limitMs =
        qEnvironmentVariableIsSet("QS_WATCHDOG_MS") ? qEnvironmentVariableIntValue("QS_WATCHDOG_MS") : 1000;
    GuiWatchdog watchdog(limitMs);
    const Figures off = run(false, appear, change, floodRate, folder.path());
    settle(2000);
    const Figures on = run(true, appear, change, floodRate, folder.path());
    const auto line = [](const char* what, const Figures& f) {
        std::printf(
            "history=%s appear_%s: listed_ms=%lld gui_longest_ms=%.1f | all_silent_ms=%lld gui_longest_ms=%.1f | "
            "change: all_shown_ms=%lld gui_longest_ms=%.1f | flood: gui_longest_ms=%.1f cpu_percent=%.1f\n",
            what, "all", static_cast<long long>(f.appearMs), f.appearLongest, static_cast<long long>(f.silentMs),
            f.silentLongest, static_cast<long long>(f.changeMs), f.changeLongest, f.floodLongest, f.floodCpu);
    };
    std::printf("devices appearing=%d changing=%d flood=%d/s of 10000 new MACs\n", appear, change, floodRate);
    line("off", off);
    line("on ", on);
    std::printf("history file: events=%lld bytes=%lld bytes_per_event=%.0f; listing with history %+.1f %%\n",
                static_cast<long long>(on.events), static_cast<long long>(on.fileBytes),
                on.events > 0 ? double(on.fileBytes) / double(on.events) : 0.0,
                off.appearMs > 0 ? 100.0 * double(on.appearMs - off.appearMs) / double(off.appearMs) : 0.0);
    std::printf("watchdog: gui_stretches_over_limit=%d (limit %d ms)\n", watchdog.stalls(), limitMs);
    return on.appearMs >= 0 && off.appearMs >= 0 ? 0 : 1;
}
