// SPDX-License-Identifier: GPL-3.0-or-later
// The real window (offscreen) and the real engine against the device emulator, at one size:
//   listing   time from the window's first request to every device listed (the devices answer from
//             the start); the GUI thread's longest busy stretch (and how much of it the thread ran:
//             running_ms); frames the kernel dropped
//   steady    every device answering every request: the GUI's longest stretch, the CPU used, and
//             the CPU of a plain capture loop (bench/capture_loop) on the same traffic
//   memory    RSS of the empty program, when listed, after a steady run, after a flood; what the
//             heap holds in use and keeps freed after the steady run
//   files     GUI time of saving and of loading every row (the click, until all are in, and the
//             longest stretch meanwhile), and RSS afterwards
//   silence   every device falls silent at once: the table emptied in one stretch, and how long
//   flood     10,000 devices never seen before answering unasked at FLOOD_RATE a second: time until
//             all are listed, and the CPU against the capture loop (0 skips it)
//
// Runs in the host namespace of tests/net/with-netns.sh; starts the emulator in the device one.
//   bench_scale DEVICES [FLOOD_RATE] [--save-while-listing] [--no-history] [--runs N] [--watchdog-ms MS] [--x11]
// --save-while-listing saves the table once a third of the devices are listed (the listing time
// then includes the save). --runs N runs the whole benchmark N times, each in a process of its own,
// and prints the median and the worst of every figure and the worst run (the slowest listing) in
// full. A GUI stretch over the watchdog's limit (default 1000 ms, 0: none) writes the GUI thread's
// stack to standard error. --x11 shows the window on the X server of DISPLAY (for example under
// xvfb-run) instead of offscreen. program_start_to_all_listed_ms counts from the program's start
// to all listed, leaving out the wait for the emulator. With QS_MALLOC_INFO=FILE, the allocator's
// report (each thread's heap, its free blocks by size) is written to FILE after the steady run.
#include "benchsupport.h"
#include "jsonfile.h"
#include "listdata.h"
#include "mainwindow.h"
#include "startup.h"
#include "udppacket.h"
#include "watchdog.h"

#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <malloc.h>

#include <QRegularExpression>
#include <QSettings>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

using namespace bench;

namespace {

// The yardstick: the plain capture loop on the same adapter and the same traffic; its CPU percent.
double captureLoopPercent(int seconds)
{
    QProcess loop;
    loop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    loop.start(QCoreApplication::applicationDirPath() + QStringLiteral("/capture_loop"),
               {qEnvironmentVariable("QS_IF_HOST"), QString::number(seconds)});
    waitUntil([&] { return loop.state() == QProcess::NotRunning; }, (seconds + 10) * 1000);
    const QByteArray out = loop.readAllStandardOutput();
    std::printf("    capture loop: %s", out.constData());
    const int at = out.indexOf("cpu_percent=");
    return at < 0 ? -1 : out.mid(at + 12).split(' ').first().toDouble();
}

// The figures of one run's output: "label name" → value, the label being what a line says before
// its colon ("listing" for the first line).
std::map<QString, double> figuresOf(const QString& output)
{
    std::map<QString, double> figures;
    static const QRegularExpression pair(QStringLiteral("([a-z_]+)=(-?[0-9]+(?:\\.[0-9]+)?)"));
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const QString head = line.section(QLatin1Char(':'), 0, 0);
        const QString label = line.contains(QLatin1Char(':')) && !head.contains(QLatin1Char('='))
                                  ? head.trimmed()
                                  : QStringLiteral("listing");
        auto it = pair.globalMatch(line);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            figures[label + QLatin1Char(' ') + m.captured(1)] = m.captured(2).toDouble();
        }
    }
    return figures;
}

// Runs this benchmark `runs` times, each in a process of its own, and prints the spread.
int runMany(int runs, const QStringList& args)
{
    std::vector<QString> outputs;
    std::map<QString, std::vector<double>> values;
    int worst = -1;
    double slowest = -1;
    for (int run = 0; run < runs; ++run) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), args);
        child.waitForFinished(-1);
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        outputs.push_back(out);
        const auto figures = figuresOf(out);
        for (const auto& [key, value] : figures)
            values[key].push_back(value);
        const auto listed = figures.find(QStringLiteral("listing first_request_to_all_listed_ms"));
        const double ms = listed == figures.end() ? 1e12 : listed->second;
        const auto fromStart = figures.find(QStringLiteral("listing program_start_to_all_listed_ms"));
        std::printf("run %d/%d: listed_ms=%.0f program_start_to_all_listed_ms=%.0f exit=%d\n", run + 1, runs, ms,
                    fromStart == figures.end() ? -1.0 : fromStart->second, child.exitCode());
        std::fflush(stdout);
        if (ms > slowest) {
            slowest = ms;
            worst = run;
        }
    }
    std::printf("== %d runs: median and worst (largest) of each figure\n", runs);
    for (auto& [key, list] : values) {
        std::sort(list.begin(), list.end());
        const double median =
            list.size() % 2 ? list[list.size() / 2] : (list[list.size() / 2 - 1] + list[list.size() / 2]) / 2;
        std::printf("  %-60s median=%-10.1f worst=%.1f\n", qPrintable(key), median, list.back());
    }
    if (worst >= 0)
        std::printf("== the worst run (%d, the slowest listing) in full:\n%s", worst + 1, qPrintable(outputs[worst]));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The program's start, for the time until all are listed as a user sees it.
    QElapsedTimer sinceStart;
    sinceStart.start();
    // Offscreen, or on the X server of DISPLAY with --x11 (for example under xvfb-run).
    bool x11 = false;
    for (int i = 1; i < argc; ++i)
        x11 = x11 || std::strcmp(argv[i], "--x11") == 0;
    qputenv("QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen");
    // As the program starts.
    prepareApplication();
    QTemporaryDir home;
    useOwnHome(home);
    QApplication app(argc, argv);
    installEnglishCatalogue(app);
    QStringList positional;
    QStringList passOn;
    int runs = 0;
    int watchdogMs = 1000;
    bool saveWhileListing = false;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size()) {
            runs = args.at(++i).toInt();
            continue;
        }
        passOn << args.at(i);
        if (args.at(i) == QLatin1String("--x11"))
            continue;
        if (args.at(i) == QLatin1String("--save-while-listing"))
            saveWhileListing = true;
        else if (args.at(i) == QLatin1String("--no-history"))
            QSettings(QStringLiteral("Quillscope"), QStringLiteral("quillscope"))
                .setValue(QStringLiteral("history/enabled"), false);
        else if (args.at(i) == QLatin1String("--watchdog-ms") && i + 1 < args.size()) {
            watchdogMs = args.at(++i).toInt();
            passOn << args.at(i);
        } else
            positional << args.at(i);
    }
    if (runs > 0)
        return runMany(runs, passOn);
    const int devices = positional.size() > 0 ? positional.at(0).toInt() : 1000;
    const int floodRate = positional.size() > 1 ? positional.at(1).toInt() : 100000;
    std::unique_ptr<GuiWatchdog> watchdog;
    if (watchdogMs > 0)
        watchdog = std::make_unique<GuiWatchdog>(watchdogMs);
    const int floodDevices = 10000;
    const QStringList emulatorArgs{QStringLiteral("--count"), QString::number(devices),
                                   QStringLiteral("--ip"),    QStringLiteral("10.0.0.1"),
                                   QStringLiteral("--mac"),   QStringLiteral("02:00:00:00:00:01")};
    QElapsedTimer clock;
    clock.start();
    const double startMb = rssMb();
    // What the program does before its window, here until the emulator starts.
    const qint64 startupMs = sinceStart.elapsed();

    // The devices answer from the start: the window's very first request finds them all.
    Emulator emulator;
    emulator.start(emulatorArgs, &clock);
    // The flood's emulator is forked now, while this process is small; it starts on its cue.
    const QStringList floodArgs{QStringLiteral("--count"),        QString::number(floodDevices),
                                QStringLiteral("--ip"),           QStringLiteral("10.200.0.1"),
                                QStringLiteral("--mac"),          QStringLiteral("02:00:00:40:00:01"),
                                QStringLiteral("--push-rate"),    QString::number(floodRate),
                                QStringLiteral("--push-seconds"), QStringLiteral("10")};
    Emulator flood;
    if (floodRate > 0)
        flood.prepare(floodArgs, &clock);
    waitUntil([&] { return emulator.readyAt >= 0; }, 10000);

    const qint64 windowAt = clock.elapsed();
    auto window = std::make_unique<MainWindow>();
    // On X the size and place the program gives its window; offscreen a fixed size.
    const QRect geometry = x11 ? mainWindowGeometry(QGuiApplication::primaryScreen()->size()) : QRect(0, 0, 1280, 800);
    window->resize(geometry.size());
    window->move(geometry.topLeft());
    window->show();
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    const double emptyMb = rssMb();
    const Resident emptyResident = residentMb();
    Heartbeat heart;
    qint64 allAt = -1;
    QTemporaryDir dir;
    double saveDuringListingMs = -1;
    heart.onTick([&] {
        if (allAt < 0 && table->rowCount() >= devices)
            allAt = clock.elapsed();
        // A save while the table fills, as a user might click it.
        if (saveWhileListing && saveDuringListingMs < 0 && table->rowCount() >= devices / 3) {
            jsonfile::setNextFileName(dir.filePath(QStringLiteral("while-listing.json")));
            QElapsedTimer saving;
            saving.start();
            window->findChild<QPushButton*>(QStringLiteral("reserveBotton"))->click();
            saveDuringListingMs = saving.nsecsElapsed() / 1e6;
        }
    });
    const bool listed = waitUntil([&] { return allAt >= 0; }, 120000);
    const double listedLongest = heart.longestMs();
    const double listedRunning = heart.longestRunningMs();
    settle(500);
    const double listedMb = rssMb();
    std::printf("devices=%d listed=%s first_request_to_all_listed_ms=%lld gui_longest_busy_ms=%.1f running_ms=%.1f "
                "requests_until_then=%d pcap_dropped=%llu start_to_all_listed_ms=%lld "
                "program_start_to_all_listed_ms=%lld",
                devices, listed ? "yes" : "NO", static_cast<long long>(allAt - emulator.firstRequestAt), listedLongest,
                listedRunning, emulator.requests,
                static_cast<unsigned long long>(window->aggregator()->engine()->droppedFrames()),
                static_cast<long long>(allAt), static_cast<long long>(startupMs + allAt - windowAt));
    if (saveWhileListing)
        std::printf(" save_while_listing_ms=%.1f", saveDuringListingMs);
    std::printf("\n");

    heart.reset();
    settle(10000);
    const double steadyLongest = heart.longestMs();
    const double steadyRunning = heart.longestRunningMs();
    // The CPU of the steady run without the heartbeat, whose 1 ms ticks are the benchmark's own.
    heart.stop();
    const double steadyCpuStart = cpuMs();
    settle(10000);
    const double steadyPercent = (cpuMs() - steadyCpuStart) / 100.0;
    heart.start();
    const double steadyMb = rssMb();
    std::printf("  steady 2x10 s (answering every request): gui_longest_busy_ms=%.1f running_ms=%.1f rows=%d "
                "cpu_percent=%.1f\n",
                steadyLongest, steadyRunning, table->rowCount(), steadyPercent);
    // The capture ring is counted apart as well: it is resident once traffic has gone through it, the
    // same at 100 devices as at 65,536. Ring and all are read in one pass, at the empty window too.
    const Resident steadyResident = residentMb();
    const double ringMb = steadyResident.ringMb;
    // What the heap holds for the program, and what it keeps freed, over all threads' arenas.
    const struct mallinfo2 heap = mallinfo2();
    // Each arena's free blocks by size, for whoever looks into where the memory stays.
    if (qEnvironmentVariableIsSet("QS_MALLOC_INFO"))
        if (FILE* info = std::fopen(qgetenv("QS_MALLOC_INFO").constData(), "w")) {
            malloc_info(0, info);
            std::fclose(info);
        }
    std::printf("  memory: start_mb=%.1f empty_window_mb=%.1f listed_mb=%.1f steady_mb=%.1f per_device_kb=%.2f "
                "capture_ring_mb=%.1f per_device_beyond_ring_kb=%.2f heap_in_use_mb=%.1f heap_free_kept_mb=%.1f\n",
                startMb, emptyMb, listedMb, steadyMb, (steadyMb - emptyMb) * 1024.0 / std::max(devices, 1), ringMb,
                (steadyResident.beyondRingMb() - emptyResident.beyondRingMb()) * 1024.0 / std::max(devices, 1),
                double(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0), double(heap.fordblks) / (1024.0 * 1024.0));

    const QString path = dir.filePath(QStringLiteral("devices.json"));
    auto* save = window->findChild<QPushButton*>(QStringLiteral("reserveBotton"));
    auto* load = window->findChild<QPushButton*>(QStringLiteral("loadBotton"));
    auto* clear = window->findChild<QPushButton*>(QStringLiteral("clearLoadBotton"));
    const double beforeSaveMb = rssMb();
    QElapsedTimer timer;
    jsonfile::setNextFileName(path);
    timer.start();
    save->click();
    const double saveMs = timer.nsecsElapsed() / 1e6;
    // A large table is written on a thread of its own: the file is there once it is whole.
    waitUntil([&] { return QFile::exists(path); }, 60000);
    const double writtenMs = timer.nsecsElapsed() / 1e6;
    settle(300);
    const double afterSaveMb = rssMb();
    jsonfile::setNextFileName(path);
    timer.start();
    load->click();
    const double loadMs = timer.nsecsElapsed() / 1e6;
    // A large file joins the table in the background, a slice at a time: in once all its rows are.
    heart.reset();
    waitUntil([&] { return table->rowCount() >= 2 * devices; }, 60000);
    const double loadedMs = timer.nsecsElapsed() / 1e6;
    const double loadLongest = heart.longestMs();
    const int loadedRows = table->rowCount() - devices;
    timer.start();
    clear->click();
    const double clearMs = timer.nsecsElapsed() / 1e6;
    settle(300);
    const double afterLoadMb = rssMb();
    std::printf("  files: save_ms=%.1f written_ms=%.1f load_ms=%.1f loaded_ms=%.1f (rows loaded %d) "
                "load_gui_longest_busy_ms=%.1f clear_ms=%.1f file_kb=%lld rss_mb before=%.1f after_save=%.1f "
                "after_load_and_clear=%.1f\n",
                saveMs, writtenMs, loadMs, loadedMs, loadedRows, loadLongest, clearMs,
                static_cast<long long>(QFile(path).size() / 1024), beforeSaveMb, afterSaveMb, afterLoadMb);

    // Every device falls silent at once; the watch drops them within a tick or two.
    emulator.stop();
    heart.reset();
    int rowsBeforeLastStretch = table->rowCount();
    int removedInOneStretch = 0;
    qint64 emptyAt = -1;
    const qint64 silentAt = clock.elapsed();
    heart.onTick([&] {
        const int rows = table->rowCount();
        if (rows < rowsBeforeLastStretch)
            removedInOneStretch = std::max(removedInOneStretch, rowsBeforeLastStretch - rows);
        rowsBeforeLastStretch = rows;
        if (emptyAt < 0 && rows == 0)
            emptyAt = clock.elapsed();
    });
    const bool emptied = waitUntil([&] { return emptyAt >= 0; }, 30000);
    std::printf("  silence: emptied=%s after_ms=%lld most_rows_removed_in_one_stretch=%d gui_longest_busy_ms=%.1f "
                "running_ms=%.1f\n",
                emptied ? "yes" : "NO", static_cast<long long>(emptyAt - silentAt), removedInOneStretch,
                heart.longestMs(), heart.longestRunningMs());
    heart.onTick({});
    settle(1000);

    // A flood: devices never seen before, answering unasked at floodRate a second for 10 s.
    if (floodRate > 0) {
        const double beforeFloodMb = rssMb();
        heart.reset();
        qint64 floodListedAt = -1;
        const int rowsBefore = table->rowCount();
        heart.onTick([&] {
            if (floodListedAt < 0 && table->rowCount() >= rowsBefore + floodDevices)
                floodListedAt = clock.elapsed();
        });
        const double floodCpuStart = cpuMs();
        const qint64 floodAt = clock.elapsed();
        flood.go();
        settle(10500);
        const double floodPercent = (cpuMs() - floodCpuStart) / 105.0;
        const double floodMb = rssMb();
        std::printf("  flood %d/s of %d new devices for 10 s: all_listed_ms=%lld rows=%d gui_longest_busy_ms=%.1f "
                    "running_ms=%.1f "
                    "cpu_percent=%.1f rss_mb before=%.1f end=%.1f\n",
                    floodRate, floodDevices,
                    static_cast<long long>(floodListedAt < 0 ? -1 : floodListedAt - std::max(floodAt, flood.readyAt)),
                    table->rowCount(), heart.longestMs(), heart.longestRunningMs(), floodPercent, beforeFloodMb,
                    floodMb);
        heart.onTick({});
        flood.stop();
        // The yardstick on the same flood, with the window gone.
        window->close();
        window.reset();
        settle(1000);
        Emulator again;
        again.start(floodArgs);
        settle(300);
        const double loopPercent = captureLoopPercent(10);
        std::printf("  flood cpu against the capture loop: %.2fx\n",
                    loopPercent > 0 ? floodPercent / loopPercent : 0.0);
        again.stop();
    }
    // The yardstick for the steady run: the same devices answering each request.
    if (window) {
        window->close();
        window.reset();
    }
    settle(1000);
    Emulator steady;
    steady.start(emulatorArgs);
    settle(1000);
    const double steadyLoop = captureLoopPercent(10);
    std::printf("  steady cpu against the capture loop: %.2fx\n", steadyLoop > 0 ? steadyPercent / steadyLoop : 0.0);
    if (watchdog)
        std::printf("  watchdog: gui_stretches_over_limit=%d (limit %d ms; their stacks are on standard error)\n",
                    watchdog->stalls(), watchdogMs);
    return listed ? 0 : 1;
}
