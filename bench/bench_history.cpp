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
//   bench_history [APPEAR_DEVICES] [CHANGE_DEVICES] [FLOOD_RATE] [--pairs N]
// --pairs N runs N pairs, each run in a process of its own and the order turned in every other pair,
// and prints the medians and the worst of every figure, off and on.
#include "benchsupport.h"
#include "devicetable.h"
#include "history.h"
#include "historystore.h"
#include "listdata.h"
#include "mainwindow.h"
#include "startup.h"
#include "watchdog.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace bench;

namespace {

// Each stretch with how much of it the GUI thread ran (…Running).
struct Figures {
    qint64 appearMs = -1;
    int appearRequests = 0;
    double appearGuiCpu = 0;
    double appearLongest = 0;
    double appearRunning = 0;
    qint64 silentMs = -1;
    double silentLongest = 0;
    double silentRunning = 0;
    qint64 changeMs = -1;
    double changeLongest = 0;
    double changeRunning = 0;
    double floodLongest = 0;
    double floodRunning = 0;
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
        // The later phases' emulators are forked now, while this process is small, and start on their
        // cues: a fork of the grown process would cost the GUI thread page faults inside the stretches.
        Emulator before;
        before.prepare({"--count", QString::number(change), "--ip", "10.1.0.1", "--mac", "02:00:00:20:00:01"});
        Emulator after;
        after.prepare({"--count", QString::number(change), "--ip", "10.2.0.1", "--mac", "02:00:00:20:00:01"});
        Emulator flood;
        if (floodRate > 0)
            flood.prepare({"--count", "10000", "--ip", "10.200.0.1", "--mac", "02:00:00:40:00:01", "--push-rate",
                           QString::number(floodRate), "--push-seconds", "10"});
        waitUntil([&] { return devices.readyAt >= 0; }, 10000);
        auto window = std::make_unique<MainWindow>();
        window->resize(1280, 800);
        window->show();
        auto* table = window->findChild<QTableWidget*>(QStringLiteral("tableWidget"));
        heart.reset();
        const qint64 guiCpuFrom = Heartbeat::threadCpuNs();
        const qint64 listedAt = waitForRows(table, appear, heart, clock, 120000);
        f.appearMs = listedAt < 0 ? -1 : listedAt - devices.firstRequestAt;
        // Requests sent until then (a listing that meets the next round files its repeats too), and
        // what the GUI thread ran meanwhile: with the emulator on the same cores, the time alone says
        // little of what the window itself did.
        f.appearRequests = devices.requests;
        f.appearGuiCpu = (Heartbeat::threadCpuNs() - guiCpuFrom) / 1e6;
        f.appearLongest = heart.longestMs();
        f.appearRunning = heart.longestRunningMs();
        settle(1000);
        devices.stop();
        heart.reset();
        const qint64 silentFrom = clock.elapsed();
        const qint64 emptyAt = waitForRows(table, 0, heart, clock, 60000);
        f.silentMs = emptyAt < 0 ? -1 : emptyAt - silentFrom;
        f.silentLongest = heart.longestMs();
        f.silentRunning = heart.longestRunningMs();

        // 10,000 devices, then the same MACs at other addresses, all at once.
        before.go();
        waitForRows(table, change, heart, clock, 60000);
        settle(1500);
        before.stop();
        heart.reset();
        const qint64 changedFrom = clock.elapsed();
        after.go();
        // Rows are read at most every 20 ms, each check going on from the first row not yet seen
        // changed (rows keep their places meanwhile): the check, the benchmark's own cost, stays small.
        qint64 changedAt = -1;
        int changedRows = 0;
        QElapsedTimer lastCheck;
        lastCheck.start();
        waitUntil(
            [&] {
                if (lastCheck.elapsed() < 20)
                    return false;
                lastCheck.restart();
                if (table->rowCount() < change)
                    return false;
                for (; changedRows < table->rowCount(); ++changedRows) {
                    const QTableWidgetItem* ip = table->item(changedRows, DeviceTable::kIpColumn);
                    if (!ip || !ip->text().startsWith(QLatin1String("10.2.")))
                        return false;
                }
                changedAt = clock.elapsed();
                return true;
            },
            60000);
        f.changeMs = changedAt < 0 ? -1 : changedAt - changedFrom;
        f.changeLongest = heart.longestMs();
        f.changeRunning = heart.longestRunningMs();
        after.stop();
        waitForRows(table, 0, heart, clock, 60000);

        // A flood of new MACs, each answering many times: one event each, however often it answers.
        if (floodRate > 0) {
            heart.reset();
            const double cpuStart = cpuMs();
            flood.go();
            settle(10500);
            f.floodCpu = (cpuMs() - cpuStart) / 105.0;
            f.floodLongest = heart.longestMs();
            f.floodRunning = heart.longestRunningMs();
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

// One run's figures as key=value pairs, for a parent that runs the pairs.
void printFigures(const Figures& f)
{
    std::printf("appear_listed_ms=%lld appear_requests=%d appear_gui_cpu_ms=%.0f appear_gui_longest_ms=%.1f "
                "appear_running_ms=%.1f silent_ms=%lld "
                "silent_gui_longest_ms=%.1f silent_running_ms=%.1f change_ms=%lld change_gui_longest_ms=%.1f "
                "change_running_ms=%.1f flood_gui_longest_ms=%.1f flood_running_ms=%.1f flood_cpu_percent=%.1f "
                "events=%lld bytes_per_event=%.0f\n",
                static_cast<long long>(f.appearMs), f.appearRequests, f.appearGuiCpu, f.appearLongest, f.appearRunning,
                static_cast<long long>(f.silentMs), f.silentLongest, f.silentRunning,
                static_cast<long long>(f.changeMs), f.changeLongest, f.changeRunning, f.floodLongest, f.floodRunning,
                f.floodCpu, static_cast<long long>(f.events),
                f.events > 0 ? double(f.fileBytes) / double(f.events) : 0.0);
}

std::map<QString, double> figuresOf(const QByteArray& output)
{
    std::map<QString, double> figures;
    static const QRegularExpression pair(QStringLiteral("([a-z_]+)=(-?[0-9]+(?:\\.[0-9]+)?)"));
    auto it = pair.globalMatch(QString::fromUtf8(output));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        figures[m.captured(1)] = m.captured(2).toDouble();
    }
    return figures;
}

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs `pairs` pairs, each run in a process of its own, history off first in one pair and on first in
// the next (so neither gains from going second), and prints each pair and the medians.
int runPairs(int pairs, const QStringList& positional)
{
    std::map<QString, std::vector<double>> off;
    std::map<QString, std::vector<double>> on;
    std::vector<double> ratios;
    for (int pair = 0; pair < pairs; ++pair) {
        std::map<QString, double> figures[2];
        for (const bool history : pair % 2 ? std::vector<bool>{true, false} : std::vector<bool>{false, true}) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(),
                        QStringList(positional)
                            << QStringLiteral("--only") << (history ? QStringLiteral("on") : QStringLiteral("off")));
            child.waitForFinished(-1);
            figures[history] = figuresOf(child.readAllStandardOutput());
            for (const auto& [key, value] : figures[history])
                (history ? on : off)[key].push_back(value);
        }
        const double offMs = figures[0][QStringLiteral("appear_listed_ms")];
        const double onMs = figures[1][QStringLiteral("appear_listed_ms")];
        if (offMs > 0 && onMs > 0)
            ratios.push_back(100.0 * (onMs - offMs) / offMs);
        const QString requests = QStringLiteral("appear_requests");
        const QString guiCpu = QStringLiteral("appear_gui_cpu_ms");
        std::printf("pair %d/%d: listed_ms off=%.0f on=%.0f (%+.1f %%), requests off=%.0f on=%.0f, GUI CPU ms "
                    "off=%.0f on=%.0f\n",
                    pair + 1, pairs, offMs, onMs, offMs > 0 ? 100.0 * (onMs - offMs) / offMs : 0.0,
                    figures[0][requests], figures[1][requests], figures[0][guiCpu], figures[1][guiCpu]);
        std::fflush(stdout);
    }
    std::printf("== %d pairs: median (worst) of each figure, history off | on\n", pairs);
    for (const auto& [key, values] : on) {
        const std::vector<double>& without = off[key];
        std::printf("  %-24s off=%-9.1f (%-9.1f) on=%-9.1f (%.1f)\n", qPrintable(key), medianOf(without),
                    without.empty() ? 0.0 : *std::max_element(without.begin(), without.end()), medianOf(values),
                    *std::max_element(values.begin(), values.end()));
    }
    std::printf("listing with history, pair by pair: median %+.1f %%, worst %+.1f %%\n", medianOf(ratios),
                ratios.empty() ? 0.0 : *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir folder;
    useOwnHome(folder);
    // As the program starts.
    prepareApplication();
    QApplication app(argc, argv);
    QStringList positional;
    QString only;
    int pairs = 0;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--pairs") && i + 1 < args.size())
            pairs = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--only") && i + 1 < args.size())
            only = args.at(++i);
        else
            positional << args.at(i);
    }
    if (pairs > 0)
        return runPairs(pairs, positional);
    const int appear = positional.size() > 0 ? positional.at(0).toInt() : 65536;
    const int change = positional.size() > 1 ? positional.at(1).toInt() : 10000;
    const int floodRate = positional.size() > 2 ? positional.at(2).toInt() : 100000;
    // A GUI stretch over a second (or QS_WATCHDOG_MS; 0: none) writes the GUI thread's stack to
    // standard error.
    const int limitMs =
        qEnvironmentVariableIsSet("QS_WATCHDOG_MS") ? qEnvironmentVariableIntValue("QS_WATCHDOG_MS") : 1000;
    std::unique_ptr<GuiWatchdog> watchdog;
    if (limitMs > 0)
        watchdog = std::make_unique<GuiWatchdog>(limitMs);
    if (!only.isEmpty()) {
        const Figures f = run(only == QLatin1String("on"), appear, change, floodRate, folder.path());
        printFigures(f);
        return f.appearMs >= 0 ? 0 : 1;
    }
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
    std::printf("watchdog: gui_stretches_over_limit=%d (limit %d ms)\n", watchdog ? watchdog->stalls() : 0, limitMs);
    return on.appearMs >= 0 && off.appearMs >= 0 ? 0 : 1;
}
