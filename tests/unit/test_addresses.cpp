// SPDX-License-Identifier: GPL-3.0-or-later
// The one reading of addresses: IPv4 values, MAC texts in the forms a user writes, and the IP cell of
// the table and its files.
#include "ipcell.h"
#include "ipv4address.h"
#include "macaddress.h"

#include <QtTest>

// Checks address conversions purely as values, with no device or network involved: an IPv4 address
// in its two byte orders, MAC texts against one canonical form, and the combined address and mode
// of an IP cell. The MAC and cell checks are table-driven: Qt Test fills the rows from the
// function ending in _data and then calls the function of the same name once per row. An accepted
// cell is also written out and read again, which holds the writer and the reader to each other.
Q_DECLARE_METATYPE(IpCell)

class TestAddresses : public QObject {
    Q_OBJECT

private slots:
    void orders()
    {
        Ipv4Address a;
        QVERIFY(Ipv4Address::parse(QStringLiteral("192.0.2.10"), a));
        // The first octet is the highest byte of number() and the lowest of frameOrder(): 192, 0,
        // 2, 10 are C0, 00, 02, 0A, hence 0xC000020A and 0x0A0200C0.
        QCOMPARE(a.number(), 0xC000020Au);
        QCOMPARE(a.frameOrder(), 0x0A0200C0u);
        QCOMPARE(ipToInt(QStringLiteral("192.0.2.10")), a.frameOrder());
        QCOMPARE(Ipv4Address::fromNumber(a.number()), a);
        QCOMPARE(Ipv4Address::fromFrameOrder(a.frameOrder()), a);
        QCOMPARE(a.toString(), QStringLiteral("192.0.2.10"));
        QVERIFY(Ipv4Address::fromNumber(0x0A000001) < a); // 10.0.0.1 before 192.0.2.10
        // The lenient reading of the frame's own conversion keeps its spill-over.
        QCOMPARE(ipToInt(QStringLiteral("1.2.3.256")), 0x00030201u);
        // Too few parts give 0; 10.1 is not filled up to 10.0.0.1.
        QCOMPARE(ipToInt(QStringLiteral("10.1")), 0u);
    }

    void macForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("canonical");
        QTest::newRow("colons") << "02:00:00:00:10:06" << true << "02:00:00:00:10:06";
        QTest::newRow("dashes, lower case") << "02-00-00-00-10-0a" << true << "02:00:00:00:10:0A";
        QTest::newRow("dotted groups") << "0200.0000.1006" << true << "02:00:00:00:10:06";
        QTest::newRow("one digit") << "02:00:00:00:10:6" << false << "";
        QTest::newRow("mixed separators") << "02:00-00:00:10:06" << false << "";
        QTest::newRow("dotted, short group") << "200.0000.1006" << false << "";
        // A blank or a sign keeps the text at 17 characters, so the length alone cannot refuse it;
        // the digits have to be checked.
        QTest::newRow("blank") << "02:00:00:00:10: 6" << false << "";
        QTest::newRow("sign") << "02:00:00:00:10:+6" << false << "";
        QTest::newRow("seven octets") << "02:00:00:00:10:06:07" << false << "";
        QTest::newRow("empty") << "" << false << "";
    }
    void macForms()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, canonical);
        // Starts from a value no row gives, so the comparison below also shows that a refused text
        // leaves the output untouched.
        MacAddress mac{9, 9, 9, 9, 9, 9};
        QCOMPARE(parseMac(text, mac), ok);
        QCOMPARE(macText(mac), ok ? canonical : QStringLiteral("09:09:09:09:09:09"));
    }

    void ipCells_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("hasMode");
        QTest::addColumn<bool>("dhcp");
        QTest::newRow("as the table writes it") << "192.0.2.10  (Static IP)" << true << "192.0.2.10" << true << false;
        QTest::newRow("one blank") << "192.0.2.23 (Static IP)" << true << "192.0.2.23" << true << false;
        QTest::newRow("no blank") << "192.0.2.23(DHCP)" << true << "192.0.2.23" << true << true;
        QTest::newRow("many blanks") << "  192.0.2.23     (DHCP) " << true << "192.0.2.23" << true << true;
        // dhcp is false here as it is for a static cell; hasMode is what tells the two apart.
        QTest::newRow("no mode") << "192.0.2.23" << true << "192.0.2.23" << false << false;
        QTest::newRow("leading zeros kept as written")
            << "192.0.2.005  (DHCP)" << true << "192.0.2.005" << true << true;
        QTest::newRow("two addresses") << "192.0.2.23 192.0.2.24  (Static IP)" << false << "" << false << false;
        QTest::newRow("address as mode") << "192.0.2.23  (192.0.2.24)" << false << "" << false << false;
        QTest::newRow("unknown mode") << "192.0.2.23  (static)" << false << "" << false << false;
        QTest::newRow("mode only") << "(DHCP)" << false << "" << false << false;
        QTest::newRow("cut short") << "192.0.2.  (DHCP)" << false << "" << false << false;
        QTest::newRow("empty") << "" << false << "" << false << false;
    }
    void ipCells()
    {
        QFETCH(QString, cell);
        QFETCH(bool, ok);
        QFETCH(QString, address);
        QFETCH(bool, hasMode);
        QFETCH(bool, dhcp);
        IpCell read;
        QCOMPARE(readIpCell(cell, read), ok);
        if (!ok)
            return;
        QCOMPARE(read.addressText, address);
        QCOMPARE(read.hasMode, hasMode);
        QCOMPARE(read.dhcp, dhcp);
        // What the table writes reads back as the same values.
        IpCell again;
        QVERIFY(readIpCell(ipCellText(read.address.toString(), read.dhcp), again));
        QCOMPARE(again.address, read.address);
        QCOMPARE(again.dhcp, read.dhcp);
    }
};

QTEST_GUILESS_MAIN(TestAddresses)
#include "test_addresses.moc"
