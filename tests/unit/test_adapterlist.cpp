// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapters.h"
#include "testsupport.h"

#include <QtTest>

#include <arpa/inet.h>
#include <sys/socket.h>

// Checks how describeAdapter reduces an address list to one text and one netmask, using made-up
// adapters. Each row of describe_data gives the entries and both expected values, and describe()
// runs once per row; declaring the metatype lets the entry vector be a data column. Together the
// rows pin two separate rules: the text comes from the last IPv4 entry, the netmask from the very
// first entry of whatever kind, or 0 if that one has no IPv4 mask.
Q_DECLARE_METATYPE(QVector<FakeAddressEntry>)

// Which of an adapter's address entries give its address text and its filter netmask.
class TestAdapterList : public QObject {
    Q_OBJECT

private slots:
    void describe_data()
    {
        QTest::addColumn<QVector<FakeAddressEntry>>("entries");
        QTest::addColumn<QString>("address");
        QTest::addColumn<quint32>("netmask");

        const FakeAddressEntry link{AF_PACKET, QString(), QString()};
        // The mask text is not parsed for this family; it only makes the netmask pointer non-null.
        const FakeAddressEntry ipv6{AF_INET6, QString(), QStringLiteral("ffff::")};
        const FakeAddressEntry first{AF_INET, QStringLiteral("192.0.2.1"), QStringLiteral("255.255.255.0")};
        const FakeAddressEntry second{AF_INET, QStringLiteral("192.0.2.77"), QStringLiteral("255.255.0.0")};
        const FakeAddressEntry bare{AF_INET, QStringLiteral("10.1.2.3"), QString()};
        const FakeAddressEntry noAddress{-1, QString(), QStringLiteral("255.0.0.0")};

        QTest::newRow("last of two IPv4 addresses, netmask of the first")
            << QVector<FakeAddressEntry>{first, second} << "192.0.2.77" << quint32(htonl(0xFFFFFF00));
        QTest::newRow("IPv6 after IPv4") << QVector<FakeAddressEntry>{second, ipv6, link} << "192.0.2.77"
                                         << quint32(htonl(0xFFFF0000));
        QTest::newRow("link-layer entry first") << QVector<FakeAddressEntry>{link, first} << "192.0.2.1" << quint32(0);
        QTest::newRow("IPv6 entry first")
            << QVector<FakeAddressEntry>{ipv6, first, second} << "192.0.2.77" << quint32(0);
        QTest::newRow("first IPv4 entry without netmask")
            << QVector<FakeAddressEntry>{bare, first} << "192.0.2.1" << quint32(0);
        QTest::newRow("entry without address")
            << QVector<FakeAddressEntry>{noAddress, bare} << "10.1.2.3" << quint32(htonl(0xFF000000));
        QTest::newRow("IPv6 only") << QVector<FakeAddressEntry>{ipv6} << "" << quint32(0);
        QTest::newRow("no addresses") << QVector<FakeAddressEntry>{} << "" << quint32(0);
    }

    void describe()
    {
        QFETCH(QVector<FakeAddressEntry>, entries);
        QFETCH(QString, address);
        QFETCH(quint32, netmask);
        const AdapterInfo adapter = describeFakeAdapter(QStringLiteral("eth7"), entries);
        QCOMPARE(adapter.name, QStringLiteral("eth7"));
        QCOMPARE(adapter.address, address);
        QCOMPARE(adapter.netmask, netmask);
    }
};

QTEST_GUILESS_MAIN(TestAdapterList)
#include "test_adapterlist.moc"
