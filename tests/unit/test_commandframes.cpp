// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandframes.h"
#include "frame.h"

#include <QTest>

#include <set>

namespace {

// The two addresses differ in every byte, so a frame that carries one where the other belongs
// fails its comparison.
const MacAddress kAdapterMac = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
const MacAddress kDeviceMac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

// Builds the discovery request that the command builders take as their template. Its adapter
// address reappears at bytes 53 to 58 of a short command, which is how shortCommand() recognises
// bytes carried over from it.
QByteArray requestTemplate()
{
    return buildDiscoveryRequest(kAdapterMac, ipToInt(QStringLiteral("192.168.1.10")));
}

// Copies the raw address bytes, so a MAC can be compared with a slice of a frame and a failed
// QCOMPARE prints both sides.
QByteArray macBytes(const MacAddress& mac)
{
    return QByteArray(reinterpret_cast<const char*>(mac.data()), int(mac.size()));
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data only fills the
// table for its namesake, which then runs once per row. The parser and name tables pin which
// inputs are accepted; the frame tests pin byte offsets against the template from
// requestTemplate().
class TestCommandFrames : public QObject {
    Q_OBJECT

private slots:
    void dottedDecimal_data();
    void dottedDecimal();
    void dialogMac_data();
    void dialogMac();
    void nameBytes_data();
    void nameBytes();
    void setConfigExample();
    void setConfigLongestName();
    void shortCommand_data();
    void shortCommand();
    void shortTemplateRefused();
};

void TestCommandFrames::dottedDecimal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<Ipv4Address>("octets");

    QTest::newRow("plain") << QStringLiteral("192.168.1.20") << true << Ipv4Address{192, 168, 1, 20};
    QTest::newRow("zeros") << QStringLiteral("0.0.0.0") << true << Ipv4Address{0, 0, 0, 0};
    QTest::newRow("all ones") << QStringLiteral("255.255.255.255") << true << Ipv4Address{255, 255, 255, 255};
    // Each part is read in base ten: 010 gives 10, where the classic inet_aton reading would take
    // it as octal 8.
    QTest::newRow("leading zeros are decimal") << QStringLiteral("010.001.09.1") << true << Ipv4Address{10, 1, 9, 1};
    QTest::newRow("blanks around") << QStringLiteral(" 10.0.0.1\t") << true << Ipv4Address{10, 0, 0, 1};
    QTest::newRow("part above 255") << QStringLiteral("1.2.3.256") << false << Ipv4Address{};
    // The value would be 1 and in range; the number of digits alone gets it refused.
    QTest::newRow("four digits") << QStringLiteral("1.2.3.0001") << false << Ipv4Address{};
    QTest::newRow("three parts") << QStringLiteral("10.0.1") << false << Ipv4Address{};
    QTest::newRow("two parts") << QStringLiteral("10.1") << false << Ipv4Address{};
    QTest::newRow("one number") << QStringLiteral("167772161") << false << Ipv4Address{};
    QTest::newRow("five parts") << QStringLiteral("1.2.3.4.5") << false << Ipv4Address{};
    QTest::newRow("trailing dot") << QStringLiteral("1.2.3.4.") << false << Ipv4Address{};
    QTest::newRow("empty part") << QStringLiteral("1..3.4") << false << Ipv4Address{};
    QTest::newRow("hexadecimal") << QStringLiteral("0x0a.1.1.1") << false << Ipv4Address{};
    QTest::newRow("sign") << QStringLiteral("+1.2.3.4") << false << Ipv4Address{};
    QTest::newRow("negative") << QStringLiteral("1.2.-3.4") << false << Ipv4Address{};
    QTest::newRow("blank inside") << QStringLiteral("1.2. 3.4") << false << Ipv4Address{};
    // The last character is U+FF14, a digit to Unicode but not ASCII, so a check built on
    // QChar::isDigit() alone would let it through.
    QTest::newRow("full-width digit") << QStringLiteral("1.2.3.４") << false << Ipv4Address{};
    QTest::newRow("IPv6") << QStringLiteral("::ffff:1.2.3.4") << false << Ipv4Address{};
    QTest::newRow("empty") << QString() << false << Ipv4Address{};
}

void TestCommandFrames::dottedDecimal()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(Ipv4Address, octets);

    // A value that no row expects, so a failed parse that writes even one octet to its output
    // shows up.
    const Ipv4Address untouched = {7, 7, 7, 7};
    Ipv4Address out = untouched;
    QCOMPARE(Ipv4Address::parse(text, out), ok);
    QCOMPARE(out, ok ? octets : untouched);
}

void TestCommandFrames::dialogMac_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("upper case") << QStringLiteral("00:1A:2B:3C:4D:5E") << true << macBytes(kDeviceMac);
    QTest::newRow("lower case") << QStringLiteral("00:1a:2b:3c:4d:5e") << true << macBytes(kDeviceMac);
    // A part may have one digit: 0 is read as 00. Three digits are refused below, even with a
    // leading part that would fit.
    QTest::newRow("single digits") << QStringLiteral("0:1a:2b:3c:4d:5e") << true << macBytes(kDeviceMac);
    QTest::newRow("empty") << QString() << false << QByteArray();
    QTest::newRow("five parts") << QStringLiteral("00:1A:2B:3C:4D") << false << QByteArray();
    QTest::newRow("seven parts") << QStringLiteral("00:1A:2B:3C:4D:5E:6F") << false << QByteArray();
    QTest::newRow("trailing colon") << QStringLiteral("00:1A:2B:3C:4D:5E:") << false << QByteArray();
    QTest::newRow("empty part") << QStringLiteral("00::2B:3C:4D:5E") << false << QByteArray();
    QTest::newRow("not hexadecimal") << QStringLiteral("00:1A:2B:3C:4D:ZZ") << false << QByteArray();
    QTest::newRow("three digits") << QStringLiteral("00:1A:2B:3C:4D:15E") << false << QByteArray();
    QTest::newRow("prefix") << QStringLiteral("0x0:1A:2B:3C:4D:5E") << false << QByteArray();
    QTest::newRow("dashes") << QStringLiteral("00-1A-2B-3C-4D-5E") << false << QByteArray();
    QTest::newRow("blank") << QStringLiteral("00:1A:2B:3C:4D: 5E") << false << QByteArray();
}

void TestCommandFrames::dialogMac()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QByteArray, bytes);

    // As in dottedDecimal(), the output must keep its earlier value when the text is refused.
    const MacAddress untouched = {9, 9, 9, 9, 9, 9};
    MacAddress out = untouched;
    QCOMPARE(parseDialogMac(text, out), ok);
    QCOMPARE(macBytes(out), ok ? bytes : macBytes(untouched));
}

void TestCommandFrames::nameBytes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");

    const QString zhong = QStringLiteral("中");             // three UTF-8 bytes
    const QString smile = QString::fromUcs4(U"\U0001F600"); // four UTF-8 bytes, two UTF-16 units
    QTest::newRow("ASCII") << QStringLiteral("AB") << QByteArray("AB");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("trailing blanks kept") << QStringLiteral(" cam 1  ") << QByteArray(" cam 1  ");
    // The NUL is dropped and the text after it kept, so the name does not end at A.
    QTest::newRow("NUL removed") << (QStringLiteral("A") + QChar(0) + QStringLiteral("B")) << QByteArray("AB");
    QTest::newRow("63 ASCII bytes") << QString(63, QLatin1Char('x')) << QByteArray(63, 'x');
    QTest::newRow("64 ASCII bytes") << QString(64, QLatin1Char('x')) << QByteArray(63, 'x');
    QTest::newRow("21 three-byte characters") << zhong.repeated(21) << zhong.repeated(21).toUtf8();
    // 22 characters take 66 bytes; the limit is 63, so exactly 21 remain.
    QTest::newRow("22 three-byte characters") << zhong.repeated(22) << zhong.repeated(21).toUtf8();
    // 1 + 21 * 3 is 64 bytes, one too many. The whole last character goes, leaving 61 bytes rather
    // than 63 with a broken tail.
    QTest::newRow("cut inside the last character")
        << (QStringLiteral("a") + zhong.repeated(21)) << (QStringLiteral("a") + zhong.repeated(20)).toUtf8();
    // 16 * 4 is 64 bytes, so 15 characters, 60 bytes, are left. A cut between the two UTF-16 units
    // of a character would also fail this row.
    QTest::newRow("four-byte characters") << smile.repeated(16) << smile.repeated(15).toUtf8();
    QTest::newRow("two-byte character at the edge")
        << (QString(62, QLatin1Char('y')) + QStringLiteral("é")) << QByteArray(62, 'y');
}

void TestCommandFrames::nameBytes()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);

    const QByteArray out = deviceNameBytes(name);
    QCOMPARE(out, bytes);
    QVERIFY(out.size() <= 63);
    // Whole characters only: the bytes decode back without replacement characters.
    QVERIFY(!QString::fromUtf8(out).contains(QChar::ReplacementCharacter));
}

void TestCommandFrames::setConfigExample()
{
    const QByteArray tmpl = requestTemplate();
    const QByteArray frame = buildSetConfigFrame(tmpl, kDeviceMac, {192, 168, 1, 20}, {255, 255, 255, 0},
                                                 {192, 168, 1, 1}, QStringLiteral("AB"));
    // The name starts at byte 71 and has 64 bytes, which ends the frame at 135.
    QCOMPARE(frame.size(), 135);
    QCOMPARE(frame.mid(0, 6), macBytes(kDeviceMac));
    // Everything between the Ethernet destination and the command header is the template's.
    QCOMPARE(frame.mid(6, 36), tmpl.mid(6, 36));
    // From byte 42: opcode 01, 4C and three zeros, the device MAC at 47, six FF at 53, then
    // address at 59, mask at 63, gateway at 67 and the name at 71. The six FF replace the adapter
    // MAC that a short command has there.
    QCOMPARE(
        frame.mid(42, 32).toHex(' ').toUpper(),
        QByteArray("01 4C 00 00 00 00 1A 2B 3C 4D 5E FF FF FF FF FF FF C0 A8 01 14 FF FF FF 00 C0 A8 01 01 41 42 00"));
    // The name field is zero-filled to its end, so no template bytes or stale memory follow a
    // short name.
    QCOMPARE(frame.mid(74), QByteArray(135 - 74, '\0'));
}

void TestCommandFrames::setConfigLongestName()
{
    const QString name = QStringLiteral("中").repeated(30);
    const QByteArray frame =
        buildSetConfigFrame(requestTemplate(), kDeviceMac, {10, 0, 0, 2}, {255, 0, 0, 0}, {10, 0, 0, 1}, name);
    QCOMPARE(frame.size(), 135);
    // 30 characters would be 90 bytes; the 21 that fit take 63 and fill bytes 71 to 133, leaving
    // byte 134 for the terminating NUL.
    QCOMPARE(frame.mid(71, 63), QStringLiteral("中").repeated(21).toUtf8());
    QCOMPARE(frame.at(134), '\0');
}

void TestCommandFrames::shortCommand_data()
{
    QTest::addColumn<int>("opcode");
    QTest::addColumn<bool>("unicast");
    QTest::newRow("reboot") << 3 << true;
    QTest::newRow("restore") << 4 << false;
}

void TestCommandFrames::shortCommand()
{
    QFETCH(int, opcode);
    QFETCH(bool, unicast);

    const QByteArray tmpl = requestTemplate();
    const QByteArray frame = buildShortCommand(tmpl, quint8(opcode), kDeviceMac, unicast);
    QCOMPARE(frame.size(), 59);
    // The only offsets where a short command may differ from the template: the opcode at 42 and
    // the device MAC at 47 to 52. A unicast command also replaces the Ethernet destination, bytes
    // 0 to 5.
    std::set<int> changed = {42, 47, 48, 49, 50, 51, 52};
    if (unicast)
        changed.insert({0, 1, 2, 3, 4, 5});
    for (int i = 0; i < frame.size(); ++i) {
        if (changed.count(i) == 0)
            QVERIFY2(frame.at(i) == tmpl.at(i), qPrintable(QStringLiteral("byte %1 changed").arg(i)));
    }
    // The cast through quint8 keeps a byte of 0x80 or more from turning negative where char is
    // signed.
    QCOMPARE(int(quint8(frame.at(42))), opcode);
    QCOMPARE(frame.mid(43, 4), QByteArray(4, '\0'));
    QCOMPARE(frame.mid(47, 6), macBytes(kDeviceMac));
    QCOMPARE(frame.mid(53, 6), macBytes(kAdapterMac));
    // Without unicast the destination stays the template's broadcast address.
    QCOMPARE(frame.mid(0, 6), unicast ? macBytes(kDeviceMac) : QByteArray(6, '\xFF'));
}

void TestCommandFrames::shortTemplateRefused()
{
    // One byte less than the 59 a short command takes, so this catches an off-by-one in the length
    // check.
    const QByteArray cut = requestTemplate().left(58);
    QVERIFY(buildShortCommand(cut, 3, kDeviceMac, true).isEmpty());
    // The configuration frame refuses the same cut template, although bytes 6 to 41, which
    // setConfigExample() finds copied, are still present. An empty result is how both builders
    // report refusal.
    QVERIFY(
        buildSetConfigFrame(cut, kDeviceMac, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}, QStringLiteral("x")).isEmpty());
    QVERIFY(buildShortCommand(QByteArray(), 4, kDeviceMac, false).isEmpty());
}

QTEST_GUILESS_MAIN(TestCommandFrames)
#include "test_commandframes.moc"
