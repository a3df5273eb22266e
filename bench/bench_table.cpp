// GUI-thread cost of one reply fed straight into the aggregator and the window, with 100, 1,000
// and 10,000 known devices: the median of a repeat reply for a row off screen, and of a new device.
#include "listdata.h"
#include "mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

cmd_info makeInfo(int n)
{
    cmd_info info{};
    const quint8 mac[6] = {0x02, 0, 0, quint8(n >> 16), quint8(n >> 8), quint8(n)};
    std::memcpy(info.mac, mac, 6);
    const quint8 ip[4] = {10, quint8(n >> 16), quint8(n >> 8), quint8(n)};
    std::memcpy(info.ip, ip, 4);
    std::memcpy(info.version, "V1.2", 4);
    std::memcpy(info.model_number, "QS100", 5);
    std::memcpy(info.device_name, "bench device", 12);
    return info;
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
    QApplication app(argc, argv);
    const QByteArray frame(59, '\x05');
    std::printf("%10s %22s %22s\n", "devices", "repeat reply (us)", "new device (us)");
    for (int size : {100, 1000, 10000}) {
        MainWindow window;
        listdata* agg = window.aggregator();
        for (int n = 0; n < size; ++n)
            agg->dealdatalists(makeInfo(n), frame, CaptureHandle(), MacAddress{});
        QElapsedTimer timer;
        std::vector<qint64> repeat;
        for (int i = 0; i < 2000; ++i) {
            const int n = 60 + (i * 7919) % (size - 60);  // rows past the first page are hidden
            const cmd_info info = makeInfo(n);
            timer.start();
            agg->dealdatalists(info, frame, CaptureHandle(), MacAddress{});
            repeat.push_back(timer.nsecsElapsed());
        }
        std::vector<qint64> fresh;
        for (int i = 0; i < 200; ++i) {
            const cmd_info info = makeInfo(size + i);
            timer.start();
            agg->dealdatalists(info, frame, CaptureHandle(), MacAddress{});
            fresh.push_back(timer.nsecsElapsed());
        }
        std::printf("%10d %22.2f %22.2f\n", size, median(repeat), median(fresh));
        window.close();
    }
    return 0;
}
