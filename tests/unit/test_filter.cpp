// SPDX-License-Identifier: GPL-3.0-or-later
#include "cmdinfo.h"
#include "frame.h"
#include "testsupport.h"
#include "wirebytes.h"

#include <QtTest>

namespace {

// Builds Ethernet frames in memory and asks filterMatches whether the capture filter lets each one
// through. The filter_data slot names each frame with the expected answer, and filter runs once
// per row. The helpers start from a valid reply between the two addresses below and change one
// property at a time, so a failing row points at the length, port or protocol test.
const MacAddress kDevice = {0x02, 0x00, 0x00, 0x00, 0x0B, 0x01};
const MacAddress kHost = {0x02, 0x00, 0x00, 0x00, 0x0A, 0x01};

QByteArray reply(int length)
{
    return buildReplyFrame(cmd_info(), kDevice, kHost, ipToInt(QStringLiteral("192.0.2.2")),
                           ipToInt(QStringLiteral("192.0.2.1")), length);
}

// Takes the frame by value, so the caller's bytes stay as they are and calls can be nested in a
// row.
QByteArray withPorts(QByteArray frame, quint16 source, quint16 destination)
{
    WireWriter out(frame);
    out.u16be(wire::kUdpSrcPort, source);
    out.u16be(wire::kUdpDstPort, destination);
    return frame;
}

// The same bytes as TCP: ports at the same place, but the IPv4 protocol says 6.
QByteArray asTcp(QByteArray frame)
{
    WireWriter out(frame);
    out.u8(wire::kIpProtocol, 6);
    // The checksum field lies inside the header it covers, so it must be zero while the new sum is
    // taken.
    out.u16be(wire::kIpChecksum, 0);
    out.u16be(wire::kIpChecksum, ipChecksum(frame));
    return frame;
}

} // namespace

// The reply filter as libpcap itself compiles and runs it over crafted Ethernet frames.
class TestFilter : public QObject {
    Q_OBJECT

private slots:
    void filter_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("passes");

        const QByteArray request = buildDiscoveryRequest(kHost, ipToInt(QStringLiteral("192.0.2.1")));
        QByteArray config = request;
        // Grown before retarget, which refuses a buffer shorter than the frame length it is given.
        config.resize(wire::kConfigFrame);
        retarget(config, wire::kConfigFrame, ipToInt(QStringLiteral("192.0.2.2")));

        QTest::newRow("reply of 250 bytes") << reply(250) << true;
        QTest::newRow("reply of 251 bytes") << reply(251) << true;
        QTest::newRow("reply of 249 bytes") << reply(249) << false;
        QTest::newRow("reply of 252 bytes") << reply(252) << false;
        QTest::newRow("reply of 1000 bytes") << reply(1000) << false;
        QTest::newRow("3999 as source only, 250 bytes") << withPorts(reply(250), 3999, 5353) << true;
        QTest::newRow("3999 as destination only, 251 bytes") << withPorts(reply(251), 40000, 3999) << true;
        QTest::newRow("neither port 3999") << withPorts(reply(251), 4000, 3998) << false;
        // 3999 is 0x0F9F, so 0x9F0F is what a mix-up of byte order would look for.
        QTest::newRow("3999 byte-swapped") << withPorts(reply(251), 0x9F0F, 0x9F0F) << false;
        QTest::newRow("TCP on 3999, 250 bytes") << asTcp(reply(250)) << false;
        QTest::newRow("TCP on 3999, 251 bytes") << asTcp(reply(251)) << false;
        QTest::newRow("our discovery request") << request << false;
        QTest::newRow("our set-configuration frame") << config << false;
    }

    void filter()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, passes);
        QCOMPARE(filterMatches(frame), passes);
    }
};

// A QCoreApplication is enough here, so the test runs without a display.
QTEST_GUILESS_MAIN(TestFilter)
#include "test_filter.moc"
