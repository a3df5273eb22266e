// The real window (offscreen) and the real engine against the device emulator, at one size:
//   listing   time from the first row to every device listed; the GUI thread's longest busy stretch
//   memory    RSS of the empty program, when listed, after a steady run, after a flood
//   files     GUI time of saving and of loading every row, and RSS afterwards
//   silence   every device falls silent at once: the table emptied in one stretch, and how long
//
// Runs in the host namespace of tests/net/with-netns.sh; starts the emulator in the device one.
//   bench_scale DEVICES [FLOOD_RATE]
#include "benchsupport.h"
#include "jsonfile.h"
#include "listdata.h"
#include "mainwindow.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstdio>

using namespace bench;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int devices = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;
    const int floodRate = argc > 2 ? QByteArray(argv[2]).toInt() : 100000;
    const QStringList emulatorArgs{QStringLiteral("--count"), QString::number(devices),
                                   QStringLiteral("--ip"),    QStringLiteral("10.0.0.1"),
                                   QStringLiteral("--mac"),   QStringLiteral("02:00:00:00:00:01")};

    MainWindow window;
    window.resize(1280, 800);
    window.show();
    auto* table = window.findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    settle(1500);
    const double emptyMb = rssMb();

    Heartbeat heart;
    QElapsedTimer clock;
    clock.start();
    qint64 firstRowAt = -1;
    qint64 allAt = -1;
    heart.onTick([&] {
        if (firstRowAt < 0 && table->rowCount() > 0)
            firstRowAt = clock.elapsed();
        if (allAt < 0 && table->rowCount() >= devices)
            allAt = clock.elapsed();
    });

    Emulator emulator;
    emulator.start(emulatorArgs);
    const bool listed = waitUntil([&] { return allAt >= 0; }, 120000);
    const double listedLongest = heart.longestMs();
    settle(500);
    const double listedMb = rssMb();
    std::printf("devices=%d listed=%s all_listed_after_first_row_ms=%lld gui_longest_busy_ms=%.1f\n", devices,
                listed ? "yes" : "NO", static_cast<long long>(allAt - firstRowAt), listedLongest);

    heart.reset();
    settle(10000);
    const double steadyMb = rssMb();
    std::printf("  steady 10 s (answering every request): gui_longest_busy_ms=%.1f rows=%d\n", heart.longestMs(),
                table->rowCount());
    std::printf("  memory: empty_mb=%.1f listed_mb=%.1f steady_mb=%.1f per_device_kb=%.2f\n", emptyMb, listedMb,
                steadyMb, (steadyMb - emptyMb) * 1024.0 / std::max(devices, 1));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("devices.json"));
    auto* save = window.findChild<QPushButton*>(QStringLiteral("reserveBotton"));
    auto* load = window.findChild<QPushButton*>(QStringLiteral("loadBotton"));
    auto* clear = window.findChild<QPushButton*>(QStringLiteral("clearLoadBotton"));
    const double beforeSaveMb = rssMb();
    QElapsedTimer timer;
    jsonfile::setNextFileName(path);
    timer.start();
    save->click();
    const double saveMs = timer.nsecsElapsed() / 1e6;
    settle(300);
    const double afterSaveMb = rssMb();
    jsonfile::setNextFileName(path);
    timer.start();
    load->click();
    const double loadMs = timer.nsecsElapsed() / 1e6;
    const int loadedRows = table->rowCount() - devices;
    timer.start();
    clear->click();
    const double clearMs = timer.nsecsElapsed() / 1e6;
    settle(300);
    const double afterLoadMb = rssMb();
    std::printf("  files: save_ms=%.1f load_ms=%.1f (rows loaded %d) clear_ms=%.1f file_kb=%lld rss_mb "
                "before=%.1f after_save=%.1f after_load_and_clear=%.1f\n",
                saveMs, loadMs, loadedRows, clearMs, static_cast<long long>(QFile(path).size() / 1024), beforeSaveMb,
                afterSaveMb, afterLoadMb);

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
    std::printf("  silence: emptied=%s after_ms=%lld most_rows_removed_in_one_stretch=%d gui_longest_busy_ms=%.1f\n",
                emptied ? "yes" : "NO", static_cast<long long>(emptyAt - silentAt), removedInOneStretch,
                heart.longestMs());
    heart.onTick({});
    settle(1000);

    // A flood: the same devices answering unasked at floodRate a second for 10 s.
    if (floodRate > 0) {
        Emulator flood;
        QStringList args = emulatorArgs;
        args << QStringLiteral("--push-rate") << QString::number(floodRate) << QStringLiteral("--push-seconds")
             << QStringLiteral("10");
        const double beforeFloodMb = rssMb();
        heart.reset();
        flood.start(args);
        settle(10500);
        const double floodMb = rssMb();
        std::printf("  flood %d/s for 10 s: rows=%d gui_longest_busy_ms=%.1f rss_mb before=%.1f end=%.1f "
                    "(steady run %.1f, %+.1f%%)\n",
                    floodRate, table->rowCount(), heart.longestMs(), beforeFloodMb, floodMb, steadyMb,
                    100.0 * (floodMb - steadyMb) / steadyMb);
        flood.stop();
    }
    window.close();
    return listed ? 0 : 1;
}
