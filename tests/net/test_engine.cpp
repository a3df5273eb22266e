// SPDX-License-Identifier: GPL-3.0-or-later
// The discovery engine against the device emulator, on a veth pair between two private network
// namespaces (the test runs in the host one; the emulator in the device one).
#include "adaptermac.h"
#include "capture.h"
#include "cmdinfo.h"
#include "frame.h"
#include "netsupport.h"
#include "udppacket.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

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
    // `leftOut`: adapters the user unchecked before discovery started.
    explicit EngineRig(const QStringList& leftOut = {})
    {
        clock.start();
        engine = new UDPpacket;
        engine->setExcludedAdapters(leftOut);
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

    void everyReplyToThePassRequestIsDelivered()
    {
        // The devices answer the pass's request only: whatever reaches the engine came from it.
        Emulator emulator(
            {"--count", "500", "--mac", "02:00:00:00:50:01", "--ip", "192.0.2.20", "--answer-requests", "1"});
        QVERIFY(emulator.waitReady());
        EngineRig rig;
        QTRY_COMPARE_WITH_TIMEOUT(rig.distinctMacs().size(), 500, 5000);
        QCOMPARE(rig.engine->droppedFrames(), quint64(0));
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
        QVERIFY2(timer.elapsed() >= 380, qPrintable(QString::number(timer.elapsed())));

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
        // One request every 1100 ms: five in six seconds, and never one more than the rhythm allows.
        QVERIFY2(requests >= 4 && requests <= 6, qPrintable(QString::number(requests)));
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
        rig.engine->pauseCapture(true);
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
        QElapsedTimer timer;
        qint64 endAt = -1;
        // Times are taken where the signals arrive, not when a poll happens to notice them.
        connect(rig.engine, &UDPpacket::refresh_finished, this, [&] {
            order << "refresh_finished";
            endAt = timer.elapsed();
        });
        connect(rig.engine, &UDPpacket::isrefreshing, this, [&] { order << "isrefreshing"; });
        timer.start();
        rig.engine->refresh();
        QVERIFY(!rig.engine->refreshFlag);
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine->refreshFlag, 2000);
        const qint64 flagAt = timer.elapsed();
        QVERIFY2(flagAt >= 1150, qPrintable(QString::number(flagAt)));
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, 10000);
        QVERIFY2(endAt >= 4900 && endAt > flagAt, qPrintable(QString::number(endAt)));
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
        // Held gates or not, every thread is let go and waited for.
        rig.reset();
    }

    void resendsKeepTheirRhythmWhateverArrives_data()
    {
        QTest::addColumn<QStringList>("noise");
        // A stranger's reply-sized frame to another port every 0.9 s, and a device that answers on its
        // own every 0.5 s: both pass the capture filter and used to hold back every resend.
        QTest::newRow("stranger's frames") << QStringList{"--junk-ms", "900"};
        QTest::newRow("chatty device") << QStringList{"--push-rate", "2"};
    }
    void resendsKeepTheirRhythmWhateverArrives()
    {
        QFETCH(QStringList, noise);
        Emulator emulator(
            QStringList{"--count", "1", "--mac", "02:00:00:00:31:01", "--ip", "192.0.2.31", "--log-requests"} + noise);
        QVERIFY(emulator.waitReady());
        EngineRig rig;
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine->runningThreads() == 1, 3000);
        const int before = emulator.count("discover");
        QTest::qWait(6000);
        const int requests = emulator.count("discover") - before;
        QVERIFY2(requests >= 4, qPrintable(QString::number(requests)));
    }

    void lostAdapterEndsItsThreadAndIsFoundAgain()
    {
        Emulator first({"--count", "1", "--mac", "02:00:00:00:32:01", "--ip", "192.0.2.32"});
        QVERIFY(first.waitReady());
        EngineRig rig;
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine->runningThreads() == 1 && !rig.deliveries.isEmpty(), 3000);
        first.stop();

        // The adapter goes, and comes back with the same name, MAC and address.
        QVERIFY(recreateLink());
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine->runningThreads(), 0, 5000);
        Emulator second({"--count", "1", "--mac", "02:00:00:00:32:02", "--ip", "192.0.2.33"});
        QVERIFY(second.waitReady());
        // Found again by the next pass (every 8 s).
        QTRY_VERIFY_WITH_TIMEOUT(rig.distinctMacs().contains("02:00:00:00:32:02"), 15000);
        QCOMPARE(rig.engine->runningThreads(), 1);
    }

    void adaptersLeftOutAreNeverAskedAndTakenBackAtOnce()
    {
        // Two segments: the test link, and a second link with a device of its own.
        QVERIFY(run("ip", {"link", "add", "qsd0", "type", "veth", "peer", "name", "qsd1", "netns",
                           qEnvironmentVariable("QS_NS_DEV")}));
        QVERIFY(run("ip", {"addr", "add", "198.51.100.1/24", "dev", "qsd0"}));
        QVERIFY(run("ip", {"link", "set", "qsd0", "up"}));
        QVERIFY(run("ip", {"-n", qEnvironmentVariable("QS_NS_DEV"), "link", "set", "qsd1", "up"}));
        Emulator first({"--count", "1", "--mac", "02:00:00:00:35:01", "--ip", "192.0.2.36", "--log-requests"});
        Emulator second({"--count", "1", "--mac", "02:00:00:00:35:02", "--ip", "198.51.100.2", "--log-requests"},
                        "qsd1");
        QVERIFY(first.waitReady());
        QVERIFY(second.waitReady());
        {
            EngineRig rig({QStringLiteral("qsd0")});
            QTRY_VERIFY_WITH_TIMEOUT(rig.distinctMacs().contains("02:00:00:00:35:01"), 3000);
            QTest::qWait(2500);
            // Left out from the first pass on: not one request went out on the second link.
            QCOMPARE(second.count("discover"), 0);
            QCOMPARE(rig.distinctMacs(), QSet<QString>{"02:00:00:00:35:01"});
            QCOMPARE(rig.engine->runningThreads(), 1);

            // Taken back in: probed at once, not at the next pass 8 s later.
            rig.engine->setExcludedAdapters({});
            QTRY_VERIFY_WITH_TIMEOUT(rig.distinctMacs().contains("02:00:00:00:35:02"), 3000);
            QTRY_COMPARE_WITH_TIMEOUT(rig.engine->runningThreads(), 2, 2000);

            // The first left out while it runs: its thread ends and the device is asked no more.
            rig.engine->setExcludedAdapters({qEnvironmentVariable("QS_IF_HOST")});
            QTRY_COMPARE_WITH_TIMEOUT(rig.engine->runningThreads(), 1, 3000);
            QTest::qWait(300); // the emulator's last lines on their way
            const int asked = first.count("discover");
            const int heard = rig.deliveries.size();
            QTest::qWait(2500);
            QCOMPARE(first.count("discover"), asked);
            QVERIFY(second.count("discover") > 0);
            for (int i = heard; i < rig.deliveries.size(); ++i)
                QCOMPARE(macText(EngineRig::toMac(rig.deliveries.at(i).info.mac)), QStringLiteral("02:00:00:00:35:02"));
            QVERIFY(rig.deliveries.size() > heard);
        }
        QVERIFY(run("ip", {"link", "del", "qsd0"}));
    }

    void anAdapterLeftOutDuringItsProbeGetsNoThread()
    {
        // Fault: a pass copied the left-out adapters when it began, so an adapter left out while its
        // probe waited for the answer got a receive thread that nothing ever stopped: it went on
        // asking, its devices kept answering, and the window said discovery ran elsewhere only.
        QVERIFY(run("ip", {"link", "add", "qse0", "type", "veth", "peer", "name", "qse1", "netns",
                           qEnvironmentVariable("QS_NS_DEV")}));
        QVERIFY(run("ip", {"addr", "add", "198.51.100.1/24", "dev", "qse0"}));
        QVERIFY(run("ip", {"link", "set", "qse0", "up"}));
        QVERIFY(run("ip", {"-n", qEnvironmentVariable("QS_NS_DEV"), "link", "set", "qse1", "up"}));
        // The device answers 300 ms after each request: the choice falls while the probe waits.
        Emulator late({"--count", "1", "--mac", "02:00:00:00:36:01", "--ip", "198.51.100.2", "--delay-ms", "300",
                       "--log-requests"},
                      "qse1");
        QVERIFY(late.waitReady());
        {
            EngineRig rig;
            QVERIFY(late.waitFor("discover", 1, 5000));
            rig.engine->setExcludedAdapters({QStringLiteral("qse0")});
            QTest::qWait(3000);
            QCOMPARE(rig.engine->runningThreads(), 0);
            QCOMPARE(late.count("discover"), 1);
            QVERIFY(!rig.distinctMacs().contains("02:00:00:00:36:01"));
        }
        QVERIFY(run("ip", {"link", "del", "qse0"}));
    }

    void adapterAddedLaterIsProbed()
    {
        Emulator first({"--count", "1", "--mac", "02:00:00:00:33:01", "--ip", "192.0.2.34"});
        QVERIFY(first.waitReady());
        EngineRig rig;
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine->runningThreads() == 1, 3000);
        // A second link appears after the first thread runs, with a device behind it.
        QVERIFY(run("ip", {"link", "add", "qsc0", "type", "veth", "peer", "name", "qsc1", "netns",
                           qEnvironmentVariable("QS_NS_DEV")}));
        QVERIFY(run("ip", {"addr", "add", "198.51.100.1/24", "dev", "qsc0"}));
        QVERIFY(run("ip", {"link", "set", "qsc0", "up"}));
        QVERIFY(run("ip", {"-n", qEnvironmentVariable("QS_NS_DEV"), "link", "set", "qsc1", "up"}));
        Emulator second({"--count", "1", "--mac", "02:00:00:00:33:02", "--ip", "198.51.100.2"}, "qsc1");
        QVERIFY(second.waitReady());
        QTRY_VERIFY_WITH_TIMEOUT(rig.distinctMacs().contains("02:00:00:00:33:02"), 15000);
        QCOMPARE(rig.engine->runningThreads(), 2);
        QVERIFY(run("ip", {"link", "del", "qsc0"}));
    }

    void linksThatAreNotEthernetAreNeverOpened()
    {
        // A tunnel with an address: no Ethernet header, so no request may be injected on it.
        QVERIFY(run("ip", {"tuntap", "add", "dev", "qst0", "mode", "tun"}));
        QVERIFY(run("ip", {"addr", "add", "203.0.113.1/24", "dev", "qst0"}));
        QVERIFY(run("ip", {"link", "set", "qst0", "up"}));
        const qint64 sentBefore = linkCounter("qst0", "tx_packets") + linkCounter("qst0", "tx_dropped");
        {
            EngineRig rig;
            QTest::qWait(1500); // one whole pass
        }
        const qint64 sentAfter = linkCounter("qst0", "tx_packets") + linkCounter("qst0", "tx_dropped");
        QVERIFY(run("ip", {"link", "del", "qst0"}));
        QCOMPARE(sentAfter, sentBefore);
        QVERIFY(!adapterIsEthernet("qst0"));
        QVERIFY(adapterIsEthernet(qEnvironmentVariable("QS_IF_HOST")));
    }

    void nothingGoesOutOnACaptureOnceItIsLeftOut()
    {
        // Fault: whether an adapter was left out was asked, then the frame sent without a lock, so one
        // more frame could go out after the user's choice; a capture marked left out still sent.
        QVERIFY(run("ip", {"link", "add", "qsl0", "type", "veth", "peer", "name", "qsl1"}));
        QVERIFY(run("ip", {"link", "set", "qsl0", "up"}));
        QVERIFY(run("ip", {"link", "set", "qsl1", "up"}));
        {
            const CaptureHandle link = CaptureLink::open(QStringLiteral("qsl0"), CaptureLink::Options(), nullptr);
            QVERIFY(link);
            const QByteArray frame = buildDiscoveryRequest(MacAddress{0x02, 0, 0, 0, 0x0c, 1}, 0x010200C0u);
            std::atomic<bool> stop{false};
            std::atomic<int> sentAfter{0};
            std::atomic<bool> leftOut{false};
            QThread* sender = QThread::create([&] {
                while (!stop.load()) {
                    const bool marked = leftOut.load();
                    if (link->send(frame, wire::kShortFrame) && marked)
                        ++sentAfter;
                }
            });
            sender->start();
            QTRY_VERIFY_WITH_TIMEOUT(linkCounter("qsl0", "tx_packets") > 200, 5000);
            link->markLeftOut();
            leftOut.store(true);
            const qint64 atChoice = linkCounter("qsl0", "tx_packets");
            QTest::qWait(300);
            QCOMPARE(linkCounter("qsl0", "tx_packets"), atChoice);
            stop.store(true);
            sender->wait();
            delete sender;
            QCOMPARE(sentAfter.load(), 0);
        }
        QVERIFY(run("ip", {"link", "del", "qsl0"}));
    }

    void noThreadStartsOnceShutdownBegan()
    {
        // Shutdown while the pass is still probing: whatever it finds, nothing runs afterwards.
        Emulator emulator({"--count", "1", "--mac", "02:00:00:00:34:01", "--ip", "192.0.2.35", "--delay-ms", "150"});
        QVERIFY(emulator.waitReady());
        auto rig = std::make_unique<EngineRig>();
        QTest::qWait(60);
        rig->engine->shutdown();
        QTest::qWait(800);
        QCOMPARE(rig->engine->runningThreads(), 0);
        const int requests = emulator.count("discover");
        QTest::qWait(1500);
        QCOMPARE(emulator.count("discover"), requests);
    }

private:
    static bool run(const QString& program, const QStringList& args)
    {
        QProcess process;
        process.start(program, args);
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    static qint64 linkCounter(const QString& link, const QString& counter)
    {
        QFile file(QStringLiteral("/sys/class/net/%1/statistics/%2").arg(link, counter));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : -1;
    }

    // Deletes the test link and makes it again exactly as with-netns.sh made it.
    static bool recreateLink()
    {
        const QString host = qEnvironmentVariable("QS_IF_HOST");
        const QString dev = qEnvironmentVariable("QS_IF_DEV");
        const QString devNs = qEnvironmentVariable("QS_NS_DEV");
        return run("ip", {"link", "del", host}) &&
               run("ip", {"link", "add", host, "address", qEnvironmentVariable("QS_MAC_HOST"), "type", "veth", "peer",
                          "name", dev, "address", qEnvironmentVariable("QS_MAC_DEV"), "netns", devNs}) &&
               run("ip", {"addr", "add", qEnvironmentVariable("QS_IP_HOST") + "/24", "dev", host}) &&
               run("ip", {"-n", devNs, "addr", "add", qEnvironmentVariable("QS_IP_DEV") + "/24", "dev", dev}) &&
               run("ip", {"link", "set", host, "up"}) && run("ip", {"-n", devNs, "link", "set", dev, "up"});
    }
};

QTEST_GUILESS_MAIN(TestEngine)
#include "test_engine.moc"
