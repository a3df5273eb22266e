// SPDX-License-Identifier: GPL-3.0-or-later
// GUI-thread cost of one reply fed straight into the aggregator and the window, with 100, 1,000
// and 10,000 known devices: the median of a repeat reply for a row off screen, and of a new device.
// Then a tenth of the rows leave from the middle of the table at once (as a segment that falls
// silent), and the replies that change rows below them are timed again; then the time until every
// row below has its new number, and the longest turn of the event loop meanwhile. Last, as many rows
// as there are devices join from a file and are cleared, and the cells a save takes are timed.
#include "benchsupport.h"
#include "devicetable.h"
#include "listdata.h"
#include "mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

cmd_info makeInfo(int n, int generation = 0)
{
    cmd_info info{};
    const quint8 mac[6] = {0x02, 0, 0, quint8(n >> 16), quint8(n >> 8), quint8(n)};
    std::memcpy(info.mac, mac, 6);
    const quint8 ip[4] = {10, quint8(n >> 16), quint8(n >> 8), quint8(n)};
    std::memcpy(info.ip, ip, 4);
    std::memcpy(info.version, "V1.2", 4);
    std::memcpy(info.model_number, "QS100", 5);
    std::memcpy(info.device_name, "bench device", 12);
    info.device_name[12] = char('a' + generation % 26);
    return info;
}

QString macOf(const cmd_info& info)
{
    MacAddress mac{};
    std::copy(std::begin(info.mac), std::end(info.mac), mac.begin());
    return macText(mac);
}

double median(std::vector<qint64>& ns)
{
    std::sort(ns.begin(), ns.end());
    return ns[ns.size() / 2] / 1000.0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    bench::useOwnHome(home);
    QApplication app(argc, argv);
    const QByteArray frame(59, '\x05');
    std::printf("%10s %22s %22s %22s %24s %26s %20s %18s %18s %18s\n", "devices", "repeat reply (us)",
                "changed reply (us)", "new device (us)", "tenth leave middle (ms)", "changed reply after (us)",
                "numbered after (ms)", "longest turn (ms)", "save cells (ms)", "clear loaded (ms)");
    std::vector<int> sizes{100, 1000, 10000};
    if (argc > 1) {
        sizes.clear();
        for (int i = 1; i < argc; ++i)
            sizes.push_back(QByteArray(argv[i]).toInt());
    }
    for (int size : sizes) {
        MainWindow window;
        listdata* agg = window.aggregator();
        // The replies here come faster than any wire brings them, but building 65,536 rows takes
        // longer than a device may stay silent: the watch would drop rows while they are measured.
        for (QTimer* timer : agg->findChildren<QTimer*>()) {
            if (timer->interval() == listdata::kWatchIntervalMs)
                timer->stop();
        }
        for (int n = 0; n < size; ++n)
            agg->dealdatalists(makeInfo(n), frame, CaptureHandle(), MacAddress{});
        QElapsedTimer timer;
        std::vector<qint64> repeat;
        for (int i = 0; i < 2000; ++i) {
            const int n = 60 + (i * 7919) % (size - 60); // rows past the first page are hidden
            const cmd_info info = makeInfo(n);
            timer.start();
            agg->dealdatalists(info, frame, CaptureHandle(), MacAddress{});
            repeat.push_back(timer.nsecsElapsed());
        }
        // The same devices again with a changed name: every cell of the row is rewritten.
        std::vector<qint64> changed;
        for (int i = 0; i < 2000; ++i) {
            const int n = 60 + (i * 7919) % (size - 60);
            const cmd_info info = makeInfo(n, i + 1);
            timer.start();
            agg->dealdatalists(info, frame, CaptureHandle(), MacAddress{});
            changed.push_back(timer.nsecsElapsed());
        }
        std::vector<qint64> fresh;
        for (int i = 0; i < 200; ++i) {
            const cmd_info info = makeInfo(size + i);
            timer.start();
            agg->dealdatalists(info, frame, CaptureHandle(), MacAddress{});
            fresh.push_back(timer.nsecsElapsed());
        }
        DeviceTable* table = window.deviceTable();
        // The view and the pages settle first, as they do between replies in a running window.
        bench::settle(500);
        const int leaving = std::max(size / 10, 1);
        timer.start();
        table->beginBatch();
        for (int n = size / 2 - leaving / 2; n < size / 2 - leaving / 2 + leaving; ++n)
            table->removeDevice(macOf(makeInfo(n)));
        table->endBatch();
        const double leaveMs = timer.nsecsElapsed() / 1e6;
        std::vector<qint64> after;
        for (int i = 0; i < 2000; ++i) {
            const int n = size / 2 + leaving + (i * 7919) % (size / 2 - leaving); // rows below the gap
            const cmd_info info = makeInfo(n, 1000 + i);
            timer.start();
            agg->dealdatalists(info, frame, CaptureHandle(), MacAddress{});
            after.push_back(timer.nsecsElapsed());
        }
        // The rows below the gap get their numbers in turns of the event loop.
        QTableWidget* widget = table->widget();
        auto numbered = [&] {
            const int last = widget->rowCount() - 1;
            return last < 0 || widget->item(last, 0)->data(Qt::DisplayRole).toInt() == last + 1;
        };
        QElapsedTimer all;
        all.start();
        double longestTurnMs = 0;
        while (!numbered() && all.elapsed() < 30000) {
            timer.start();
            app.processEvents();
            longestTurnMs = std::max(longestTurnMs, timer.nsecsElapsed() / 1e6);
        }
        const double numberedMs = all.nsecsElapsed() / 1e6;
        // A file of as many rows joins the table; a save takes every cell, and the file's rows are
        // cleared again.
        QJsonArray file;
        for (int n = 0; n < size; ++n) {
            QJsonObject row;
            for (const QString& header : table->headerLabels())
                row.insert(header, QStringLiteral("%1 %2").arg(header).arg(n));
            file.append(row);
        }
        table->appendLoaded(file);
        bench::settle(500);
        timer.start();
        const QVector<QVariant> cells = table->cells();
        const double cellsMs = timer.nsecsElapsed() / 1e6;
        timer.start();
        table->clearLoaded();
        const double clearMs = timer.nsecsElapsed() / 1e6;
        std::printf("%10d %22.2f %22.2f %22.2f %24.1f %26.2f %20.1f %18.1f %18.1f %18.1f\n", size, median(repeat),
                    median(changed), median(fresh), leaveMs, median(after), numberedMs, longestTurnMs, cellsMs,
                    clearMs);
        window.close();
    }
    return 0;
}
