// The discovery engine against the device emulator, on a veth pair between two private network
// namespaces (the test runs in the host one; the emulator in the device one).
#include "capture.h"
#include "cmdinfo.h"
#include "frame.h"
#include "netsupport.h"
#include "udppacket.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

struct Delivery {
    cmd_info info;
    QByteArray buffer;
    CaptureHandle device;
    MacAddress mac;
    qint64 atMs;
};

// The engine in a thread of its own, as the program runs it, with every delivery recorded here.
class EngineRig : public QObject {
public:
    EngineRig()
    {
        clock.start();
        engine = new UDPpacket;
        engine->moveToThread(&thread);
        connect(
            engine, &UDPpacket::recevice, this,
            [this](const cmd_info& info, const QByteArray& buffer, const CaptureHandle& device, const MacAddress& mac) {
                deliveries.append({info, buffer, device, mac, clock.elapsed()});
            },
            Qt::QueuedConnection);
        thread.start();
        QMetaObject::invokeMethod(engine, &UDPpacket::polling, Qt::QueuedConnection);
    }
    ~EngineRig() override
    {
        engine->shutdown();
        thread.quit();
        thread.wait();
        delete engine;
    }

    int deliveredSince(qint64 ms) const
    {
        int n = 0;
        for (const Delivery& d : deliveries)
            n += d.atMs >= ms ? 1 : 0;
        return n;
    }
    QSet<QString> distinctMacs() const
    {
        QSet<QString> macs;
        for (const Delivery& d : deliveries)
            macs.insert(macText(toMac(d.info.mac)));
        return macs;
    }
    static MacAddress toMac(const quint8* bytes)
    {
        MacAddress mac;
        std::copy(bytes, bytes + 6, mac.begin());
        return mac;
    }

    QThread thread;
    UDPpacket* engine = nullptr;
    QList<Delivery> deliveries;
    QElapsedTimer clock;
};

} // namespace

class TestEngine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(netEnvironmentReady(), "run under tests/net/with-netns.sh"); }

    void oneDeviceIsDeliveredWithRecordTemplateAndHandle()
    {
        Emulator emulator({"--count", "1", "--mac", "02:00:00:00:10:01", "--ip", "192.0.2.10", "--dhcp", "--name",
                           "Lab switch", "--model", "QS-100", "--user", "admin", "--password", "secret"});
        QVERIFY(emulator.waitReady());
        EngineRig rig;
        QTRY_VERIFY_WITH_TIMEOUT(!rig.deliveries.isEmpty(), 3000);
        const Delivery& d = rig.deliveries.first();
        QCOMPARE(macText(EngineRig::toMac(d.info.mac)), QStringLiteral("02:00:00:00:10:01"));
        QCOMPARE(dottedText(d.info.ip), QStringLiteral("192.0.2.10"));
        QCOMPARE(d.info.ip_mode, 1u);
        QCOMPARE(QByteArray(d.info.device_name), QByteArray("Lab switch"));
        QCOMPARE(macText(d.mac), QStringLiteral("02:00:00:00:10:01"));
        const MacAddress hostMac = parseMacEnv("QS_MAC_HOST");
        QCOMPARE(d.buffer, buildDiscoveryRequest(hostMac, ipToInt(qEnvironmentVariable("QS_IP_HOST"))));
        QVERIFY(d.device);
        QCOMPARE(d.device->adapterName(), qEnvironmentVariable("QS_IF_HOST"));
        QCOMPARE(rig.engine->runningThreads(), 1);
    }

    void fiftyDevicesAreAllDelivered()
    {
        Emulator emulator({"--count", "50", "--mac", "02:00:00:00:20:01", "--ip", "192.0.2.20"});
        QVERIFY(emulator.waitReady());
        EngineRig rig;
        QTRY_COMPARE_WITH_TIMEOUT(rig.distinctMacs().size(), 50, 5000);
    }

    void silentAdapterStartsNoThreadAndProbeGivesUpAfter400ms()
    {
        // The probe read on a silent line must come back as a timeout, promptly.
        CaptureLink::Options options;
        options.readTimeoutMs = UDPpacket::kProbeTimeoutMs;
        QString error;
        CaptureHandle probe = CaptureLink::open(qEnvironmentVariable("QS_IF_HOST"), options, &error);
        QVERIFY2(probe, qPrintable(error));
        QCOMPARE(probe->setReplyFilter(0), 0);
        QElapsedTimer timer;
        timer.start();
        QByteArray frame;
        QCOMPARE(probe->read(frame), CaptureLink::ReadResult::Timeout);
        QVERIFY2(timer.elapsed() >= 380 && timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));

        EngineRig rig;
        QSignalSpy problems(rig.engine, &UDPpacket::captureProblem);
        QTest::qWait(1500);
        QCOMPARE(rig.engine->runningThreads(), 0);
        QVERIFY(rig.deliveries.isEmpty());
        // Finding nothing on a working adapter is not a problem to report.
        QCOMPARE(problems.count(), 0);
    }

    void receiveThreadResendsAfterQuietAndKeepsDelivering()
    {
        Emulator emulator({"--count", "1", "--mac", "02:00:00:00:30:01", "--ip", "192.0.2.30", "--log-requests"});
        QVERIFY(emulator.waitReady());
        EngineRig rig;
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine->runningThreads() == 1, 3000);
        const qint64 start = rig.clock.elapsed();
        const int requestsBefore = emulator.count("discover");
        QTest::qWait(6000);
        const int requests = emulator.count("discover") - requestsBefore;
        // One request per ~1100 ms of quiet (plus the reply's own time): about five in six seconds.
        QVERIFY2(requests >= 4 && requests <= 7, qPrintable(QString::number(requests)));
        // Still delivered in every second of the run, long after the first answer.
        for (qint64 t = start; t + 1500 <= rig.clock.elapsed(); t += 1500) {
            int inWindow = 0;
            for (const Delivery& d : rig.deliveries)
                inWindow += (d.atMs >= t && d.atMs < t + 1500) ? 1 : 0;
            QVERIFY2(inWindow >= 1, qPrintable(QString("no delivery in window at %1 ms").arg(t)));
        }
    }

    void pauseStopsAndResumeRestartsDeliveries()
    {
        Emulator emulator({"--count", "2", "--mac", "02:00:00:00:40:01", "--ip", "192.0.2.40"});
        QVERIFY(emulator.waitReady());
        EngineRig rig;
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine->runningThreads() == 1 && !rig.deliveries.isEmpty(), 3000);
        QElapsedTimer pauseTimer;
        pauseTimer.start();
        rig.engine->pauseCapture(true);
        // The read in progress is woken, so stopping does not wait for a whole read timeout.
        QVERIFY2(pauseTimer.elapsed() < 500, qPrintable(QString::number(pauseTimer.elapsed())));
        QTest::qWait(200); // replies already queued drain
        const qint64 paused = rig.clock.elapsed();
        QTest::qWait(3000);
        QCOMPARE(rig.deliveredSince(paused), 0);
        rig.engine->pauseCapture(false);
        const qint64 resumed = rig.clock.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(rig.deliveredSince(resumed) >= 2, 3000);
    }

    void refreshWindowTiming()
    {
        Emulator emulator({"--count", "1", "--mac", "02:00:00:00:50:01", "--ip", "192.0.2.50"});
        QVERIFY(emulator.waitReady());
        EngineRig rig;
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine->runningThreads() == 1, 3000);
        rig.engine->pauseCapture(true);

        QStringList order;
        connect(rig.engine, &UDPpacket::refresh_finished, this, [&] { order << "refresh_finished"; });
        connect(rig.engine, &UDPpacket::isrefreshing, this, [&] { order << "isrefreshing"; });
        QElapsedTimer timer;
        timer.start();
        rig.engine->refresh();
        QVERIFY(!rig.engine->refreshFlag);
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine->refreshFlag, 2000);
        const qint64 flagAt = timer.elapsed();
        QVERIFY2(flagAt >= 1150 && flagAt < 1600, qPrintable(QString::number(flagAt)));
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, 6000);
        const qint64 endAt = timer.elapsed();
        QVERIFY2(endAt >= 4900 && endAt < 5600, qPrintable(QString::number(endAt)));
        QCOMPARE(order, QStringList({"refresh_finished", "isrefreshing"}));
        QVERIFY(!rig.engine->refreshFlag);
        // Capture is stopped again after the window.
        QTest::qWait(300);
        const qint64 after = rig.clock.elapsed();
        QTest::qWait(2500);
        QCOMPARE(rig.deliveredSince(after), 0);
        rig.engine->pauseCapture(false);
    }

    void shutdownIsPromptEvenWhilePaused()
    {
        Emulator emulator({"--count", "1", "--mac", "02:00:00:00:60:01", "--ip", "192.0.2.60"});
        QVERIFY(emulator.waitReady());
        auto rig = std::make_unique<EngineRig>();
        QTRY_VERIFY_WITH_TIMEOUT(rig->engine->runningThreads() == 1, 3000);
        rig->engine->pauseCapture(true);
        QElapsedTimer timer;
        timer.start();
        rig.reset();
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestEngine)
#include "test_engine.moc"
