// SPDX-License-Identifier: GPL-3.0-or-later
#include "adaptermac.h"
#include "adapters.h"
#include "frame.h"
#include "testsupport.h"

#include <QProcess>
#include <QtTest>

#include <algorithm>

#include <sys/socket.h>

// Adapter listing and MAC reading on the veth link of a private network namespace, where the host
// side has a known MAC and gets a second IPv4 address from this test.
class TestAdapters : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before the other slots and skips them if it fails. They rely on what it
    // leaves behind: the interface name, its MAC, the second address and the link qsn0.
    void initTestCase()
    {
        m_interface = qEnvironmentVariable("QS_IF_HOST");
        // Upper case because macOfVeth compares this text with macText() character by character.
        m_mac = qEnvironmentVariable("QS_MAC_HOST").toUpper();
        const QString ns = qEnvironmentVariable("QS_NS_HOST");
        if (m_interface.isEmpty() || ns.isEmpty() || m_mac.isEmpty())
            QFAIL("run this test through tests/net/with-netns.sh");
        // Addresses are only ever changed inside the namespace the wrapper made.
        QCOMPARE(run({QStringLiteral("netns"), QStringLiteral("identify")}).trimmed(), ns);
        run({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("192.0.2.77/24"), QStringLiteral("dev"),
             m_interface});
        // run() returns only the output; success is in m_ok, which must be checked before the next
        // run() overwrites it.
        QVERIFY(m_ok);
        // A second link without any address.
        run({QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("qsn0"), QStringLiteral("type"),
             QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("qsn1")});
        QVERIFY(m_ok);
    }

    void libpcapListsAddressesInKernelOrder()
    {
        bool found = false;
        const QVector<PcapAddressEntry> entries = pcapAddressEntries(m_interface, &found);
        QVERIFY(found);
        QStringList ipv4;
        for (const PcapAddressEntry& entry : entries) {
            // The list also holds entries of other families, such as the AF_PACKET one, which have
            // no IPv4 text to compare.
            if (entry.family == AF_INET)
                ipv4 << entry.address;
        }
        QCOMPARE(ipv4, QStringList({QStringLiteral("192.0.2.1"), QStringLiteral("192.0.2.77")}));
    }

    void adapterTakesLastIpv4Address()
    {
        // Filled beforehand, so the check below passes only if listAdapters() clears the text on
        // success.
        QString error = QStringLiteral("stale");
        const QVector<AdapterInfo> adapters = listAdapters(&error);
        QVERIFY(error.isEmpty());
        const AdapterInfo* veth = find(adapters, m_interface);
        QVERIFY(veth != nullptr);
        QCOMPARE(veth->address, QStringLiteral("192.0.2.77"));

        // The netmask is that of libpcap's first entry, whatever its family. On Linux that entry is the
        // link-layer (AF_PACKET) one, which has no IPv4 netmask, so the adapter's netmask is 0.
        bool found = false;
        const QVector<PcapAddressEntry> entries = pcapAddressEntries(m_interface, &found);
        QVERIFY(!entries.isEmpty());
        QCOMPARE(entries.first().family, int(AF_PACKET));
        QVERIFY(!entries.first().hasNetmask);
        QCOMPARE(veth->netmask, 0u);

        // A link without an address must still be listed, with an empty address and netmask 0,
        // rather than left out.
        const AdapterInfo* bare = find(adapters, QStringLiteral("qsn0"));
        QVERIFY(bare != nullptr);
        QVERIFY(bare->address.isEmpty());
        QCOMPARE(bare->netmask, 0u);
    }

    void macOfVeth()
    {
        quint8 mac[6] = {};
        QCOMPARE(adapterMac(m_interface, mac), 0);
        MacAddress read;
        std::copy(mac, mac + 6, read.begin());
        QCOMPARE(macText(read), m_mac);
    }

    // Linux interface names hold at most 15 characters plus the terminating NUL. "nosuchif0123456"
    // has exactly 15 and fails only because it is unknown, while 16 characters can't fit at all.
    void macRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("no such interface") << "nosuchif0";
        QTest::newRow("longest possible name, unknown") << "nosuchif0123456";
        QTest::newRow("one character too long") << QString(16, QLatin1Char('q'));
        QTest::newRow("40 characters") << QString(40, QLatin1Char('x'));
        QTest::newRow("empty name") << "";
        // QString keeps the NUL and counts 6 characters, but a C string made from it ends after
        // "qsa0" and would name a different interface.
        QTest::newRow("interface name plus NUL tail") << QStringLiteral("qsa0") + QChar(0) + QStringLiteral("x");
        QTest::newRow("loopback has no Ethernet address") << "lo";
    }

    void macRefused()
    {
        QFETCH(QString, name);
        // Six distinct nonzero bytes, so clearing the buffer or writing part of it before
        // returning -1 would show.
        quint8 mac[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
        QCOMPARE(adapterMac(name, mac), -1);
        const quint8 untouched[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
        QVERIFY(std::equal(mac, mac + 6, untouched));
    }

private:
    // The result points into the caller's vector, so that vector must outlive it and stay
    // unchanged. Null means no adapter has this name.
    static const AdapterInfo* find(const QVector<AdapterInfo>& adapters, const QString& name)
    {
        for (const AdapterInfo& adapter : adapters) {
            if (adapter.name == name)
                return &adapter;
        }
        return nullptr;
    }

    QString run(const QStringList& arguments)
    {
        QProcess ip;
        ip.start(QStringLiteral("ip"), arguments);
        // The exit status and code mean something only once the process has finished, so the wait
        // comes first. A program that can't start, a timeout after 20 s, a crash and a nonzero
        // code all give false.
        m_ok = ip.waitForFinished(20000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
        if (!m_ok)
            qWarning("ip %s: %s", qPrintable(arguments.join(QLatin1Char(' '))), ip.readAllStandardError().constData());
        return QString::fromLocal8Bit(ip.readAllStandardOutput());
    }

    QString m_interface;
    QString m_mac;
    bool m_ok = false;
};

QTEST_GUILESS_MAIN(TestAdapters)
#include "test_adapters.moc"
