// SPDX-License-Identifier: GPL-3.0-or-later
// Discovery against N emulated devices: time from the engine's start to the first and the last
// distinct device delivered, replies per second delivered, and capture drops. Runs in the host
// namespace of with-netns.sh while the emulator answers in the device namespace.
#include "capture.h"
#include "frame.h"
#include "udppacket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int expected = argc > 1 ? QByteArray(argv[1]).toInt() : 1;
    const int seconds = argc > 2 ? QByteArray(argv[2]).toInt() : 6;

    QElapsedTimer clock;
    clock.start();
    QThread thread;
    auto* engine = new UDPpacket;
    engine->moveToThread(&thread);
    QSet<quint64> seen;
    qint64 firstAt = -1;
    qint64 lastNewAt = -1;
    int delivered = 0;
    CaptureHandle capture;
    QObject::connect(engine, &UDPpacket::recevice, &app,
                     [&](const cmd_info& info, const QByteArray&, const CaptureHandle& device, const MacAddress&) {
                         quint64 key = 0;
                         for (quint8 b : info.mac)
                             key = (key << 8) | b;
                         ++delivered;
                         capture = device;
                         if (firstAt < 0)
                             firstAt = clock.elapsed();
                         if (!seen.contains(key)) {
                             seen.insert(key);
                             lastNewAt = clock.elapsed();
                         }
                     });
    thread.start();
    QMetaObject::invokeMethod(engine, &UDPpacket::polling, Qt::QueuedConnection);
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();

    quint32 received = 0;
    quint32 dropped = 0;
    const bool haveStats = capture && capture->stats(received, dropped);
    engine->shutdown();
    thread.quit();
    thread.wait();
    delete engine;

    // The receive thread sends its first request 500 ms after the pass heard the first reply.
    const qint64 firstRequestAt = firstAt + 500;
    std::printf("devices=%d distinct=%d first_ms=%lld last_ms=%lld last_after_thread_request_ms=%lld "
                "replies_per_s=%.0f pcap_received=%u pcap_dropped=%u%s\n",
                expected, int(seen.size()), static_cast<long long>(firstAt), static_cast<long long>(lastNewAt),
                static_cast<long long>(lastNewAt - firstRequestAt), delivered / double(seconds), received, dropped,
                haveStats ? "" : " (no stats)");
    return seen.size() == expected ? 0 : 1;
}
