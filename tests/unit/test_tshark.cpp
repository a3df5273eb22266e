// SPDX-License-Identifier: GPL-3.0-or-later
#include "cmdinfo.h"
#include "frame.h"
#include "testsupport.h"
#include "wirebytes.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Our frames as Wireshark's dissectors see them, read back from a capture file written by libpcap.
class TestTshark : public QObject {
    Q_OBJECT

private slots:
    // Runs tshark once over all frames; each data row then checks its frame's line.
    void initTestCase()
    {
        // Searches PATH and gives an empty string when nothing is found. A failure in initTestCase
        // keeps Qt Test from running the decode rows at all.
        const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
        if (tshark.isEmpty())
            QFAIL("tshark is not installed (Debian package tshark); this test needs it to decode our frames");
        QVERIFY(m_dir.isValid());
        const QString path = m_dir.filePath(QStringLiteral("frames.pcap"));
        QVERIFY2(writePcapFile(path, frames()), qPrintable(path));

        // "-T fields" prints one line per frame with just the fields named by -e. Wireshark leaves
        // IPv4 checksum verification off by default, so without the -o preference the status
        // column could not tell good from bad.
        QStringList arguments = {QStringLiteral("-r"), path,
                                 QStringLiteral("-T"), QStringLiteral("fields"),
                                 QStringLiteral("-E"), QStringLiteral("separator=,"),
                                 QStringLiteral("-o"), QStringLiteral("ip.check_checksum:TRUE")};
        // The order here is the column order of the output, so it must match the expected strings
        // in decode_data.
        const char* fields[] = {"frame.len",  "eth.type", "ip.len", "ip.checksum.status", "udp.srcport", "udp.dstport",
                                "udp.length", "ip.src",   "ip.dst", "udp.checksum"};
        for (const char* field : fields)
            arguments << QStringLiteral("-e") << QString::fromLatin1(field);
        QProcess process;
        process.start(tshark, arguments);
        QVERIFY2(process.waitForFinished(60000), "tshark did not finish");
        // Read before the check so that tshark's own message becomes the failure text.
        const QByteArray errors = process.readAllStandardError();
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, errors.constData());
        // The output ends in a newline; skipping empty parts drops the blank entry that would
        // otherwise follow the last frame.
        m_lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(m_lines.size(), 6);
    }

    void decode_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("expected");
        // frame.len, eth.type, ip.len, ip.checksum.status (1: good), udp.srcport, udp.dstport,
        // udp.length, ip.src, ip.dst, udp.checksum
        QTest::newRow("discovery request") << 0 << "59,0x0800,45,1,3999,3999,25,192.168.1.10,255.255.255.255,0x0000";
        // The lengths nest: 135 less the 14-byte Ethernet header is 121, and less the 20-byte IPv4
        // header is 101.
        QTest::newRow("retargeted set configuration")
            << 1 << "135,0x0800,121,1,3999,3999,101,192.168.1.10,192.168.1.77,0x0000";
        QTest::newRow("retargeted reboot") << 2 << "59,0x0800,45,1,3999,3999,25,192.168.1.10,10.0.0.200,0x0000";
        QTest::newRow("device reply") << 3 << "251,0x0800,237,1,3999,3999,217,192.168.1.77,192.168.1.10,0x0000";
        QTest::newRow("short device reply") << 4 << "250,0x0800,236,1,3999,3999,216,192.168.1.77,192.168.1.10,0x0000";
        // Shows that tshark really verifies the checksum: one flipped bit and it says bad (0).
        QTest::newRow("request with a broken checksum")
            << 5 << "59,0x0800,45,0,3999,3999,25,192.168.1.10,255.255.255.255,0x0000";
    }

    void decode()
    {
        QFETCH(int, index);
        QFETCH(QString, expected);
        // value() yields an empty string for an index out of range, so a missing line fails the
        // comparison instead of asserting.
        QCOMPARE(m_lines.value(index), expected);
    }

private:
    // The position in the returned list is the index used by decode_data, and the length of the
    // list is the line count checked in initTestCase.
    static QList<QByteArray> frames()
    {
        const MacAddress adapter = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
        const MacAddress device = {0x02, 0x00, 0x00, 0x00, 0x0B, 0x01};
        const QByteArray request = buildDiscoveryRequest(adapter, ipToInt(QStringLiteral("192.168.1.10")));

        QByteArray config = request;
        // Grows the copy before any write, since the body fields lie beyond the end of the short
        // request.
        config.resize(wire::kConfigFrame);
        WireWriter out(config);
        out.bytes(wire::kEthDst, device.data(), wire::kMacSize);
        out.u8(wire::kOpcode, wire::kOpSetConfig);
        out.u32le(wire::kBodyLength, quint32(wire::kConfigBodySize));
        out.fill(wire::kSenderMac, wire::kMacSize, 0xFF);
        // resize() leaves the added bytes uninitialised, so the body is zeroed first and the name
        // written afterwards; the other order would erase the name.
        out.fill(wire::kBody, wire::kConfigBodySize, 0);
        out.bytes(wire::kNewName, "bench unit", 10);
        // Comes last: the copied request still carries lengths for 59 bytes, and nothing above
        // changes them to the 121 and 101 that the row expects.
        retarget(config, wire::kConfigFrame, ipToInt(QStringLiteral("192.168.1.77")));

        QByteArray reboot = request;
        WireWriter(reboot).u8(wire::kOpcode, wire::kOpReboot);
        retarget(reboot, wire::kShortFrame, ipToInt(QStringLiteral("10.0.0.200")));

        cmd_info info;
        info.ip_mode = 1;
        const quint32 deviceIp = ipToInt(QStringLiteral("192.168.1.77"));
        const quint32 adapterIp = ipToInt(QStringLiteral("192.168.1.10"));
        QByteArray broken = request;
        // Flips the lowest bit of the checksum's second byte. The rest of the frame is untouched,
        // so the expected line differs from the first row in the status column alone.
        WireWriter(broken).u8(wire::kIpChecksum + 1, quint8(request.at(wire::kIpChecksum + 1) ^ 0x01));
        return {request,
                config,
                reboot,
                buildReplyFrame(info, device, adapter, deviceIp, adapterIp, 251),
                buildReplyFrame(info, device, adapter, deviceIp, adapterIp, 250),
                broken};
    }

    // Lives as long as the test object and deletes the directory with the capture file when
    // destroyed.
    QTemporaryDir m_dir;
    QStringList m_lines;
};

QTEST_GUILESS_MAIN(TestTshark)
#include "test_tshark.moc"
