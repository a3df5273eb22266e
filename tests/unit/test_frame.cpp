// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame.h"
#include "wirebytes.h"

#include <QtTest>

#include <climits>

namespace {

// Checks the frame builders, the IPv4 checksum, the address conversions and the bounds-checked
// WireReader and WireWriter against bytes written out by hand. Expected values come from hex text,
// which fromHex reads while skipping the spaces, or from small helpers that do not call the code
// under test. Most slots are driven by a table in the matching _data slot. Refused operations
// matter as much as successful ones: after a refusal, buffers and outputs are compared with their
// earlier contents.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Folded one's complement sum of len bytes at off; 0xFFFF over a header whose checksum is right.
quint16 onesComplementSum(const QByteArray& frame, int off, int len)
{
    // Words are read high byte first, as on the wire. The length must be even and the range must
    // lie inside the frame, because each step reads two bytes with no check of its own.
    quint32 sum = 0;
    for (int i = off; i < off + len; i += 2)
        sum += (quint32(quint8(frame.at(i))) << 8) | quint8(frame.at(i + 1));
    // Carries out of the low 16 bits are added back in until none is left. The discovery header
    // with checksum 0x690E sums to 0x3FFFC, and 0xFFFC + 3 gives 0xFFFF.
    while (sum > 0xFFFF)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(sum);
}

// Lists the bytes of value from the lowest up by shifting, so the result does not depend on the
// byte order of the machine. 0x0A01A8C0 becomes C0 A8 01 0A.
QByteArray littleEndian(quint32 value)
{
    QByteArray bytes;
    for (int i = 0; i < 4; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
    return bytes;
}

const MacAddress kAdapterMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

// A command frame as the configuration dialog makes it: a copy of the template, a device MAC as
// Ethernet destination, a command header and (for 135 bytes) a 76-byte body.
QByteArray commandFrame(int length)
{
    QByteArray frame = buildDiscoveryRequest(kAdapterMac, ipToInt(QStringLiteral("192.168.1.10")));
    // The length may be one that no command has, such as 0, 58 or 251, since the refusal tests
    // need such buffers. Writes that fall outside a short buffer are refused by WireWriter, so a
    // length of 0 simply yields an empty frame.
    frame.resize(length);
    WireWriter out(frame);
    out.bytes(wire::kEthDst, "\x02\xAA\xBB\xCC\xDD\xEE", 6);
    out.u8(wire::kOpcode, length == wire::kConfigFrame ? wire::kOpSetConfig : wire::kOpReboot);
    // The body starts at byte 59, so 135 gives 76 and 59 gives 0. The outer clamp keeps a shorter
    // buffer from producing a negative count that would turn into a huge unsigned one, and the
    // inner one holds 251 at 76.
    out.u32le(wire::kBodyLength, quint32(qMax(0, qMin(length, int(wire::kConfigFrame)) - wire::kBody)));
    // Multiplying by an odd number gives neighbouring offsets different values, so a body byte
    // that was moved or overwritten shows up in a comparison.
    for (int i = wire::kBody; i < length; ++i)
        out.u8(i, quint8(i * 7));
    // A stale checksum from an earlier send must not survive retargeting.
    out.u16be(wire::kIpChecksum, 0xABCD);
    return frame;
}

} // namespace

// Qt Test runs a slot once for each row of its _data partner and looks the columns up by name and
// type, so both must agree. A failed check leaves the slot at once, but the remaining rows still
// run. Every slot builds its own buffers, so their order does not matter.
class TestFrame : public QObject {
    Q_OBJECT

private slots:
    void discoveryRequestMatchesDump()
    {
        const QByteArray expected = hex("FF FF FF FF FF FF 00 11 22 33 44 55 08 00 45 00"
                                        "00 2D 10 00 00 00 80 11 69 0E C0 A8 01 0A FF FF"
                                        "FF FF 0F 9F 0F 9F 00 19 00 00 05 00 00 00 00 FF"
                                        "FF FF FF FF FF 00 11 22 33 44 55");
        // The dump is checked first, so a slip in the typed bytes is not mistaken for a fault in
        // the builder.
        QCOMPARE(expected.size(), wire::kShortFrame);
        const QByteArray request = buildDiscoveryRequest(kAdapterMac, ipToInt(QStringLiteral("192.168.1.10")));
        // Comparing as hex text makes a mismatch readable in the test output.
        QCOMPARE(request.toHex(' '), expected.toHex(' '));
    }

    // Headers carry 00 00 in the checksum field, as the calculation requires. The row with options
    // follows from the textbook one: the first word grows by 0x0100 and the options add 0x0202, so
    // the result drops by 0x0302, from 0xB861 to 0xB55F.
    void checksum_data()
    {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("expected");

        const QByteArray discovery = hex("45 00 00 2D 10 00 00 00 80 11 00 00 C0 A8 01 0A FF FF FF FF");
        // The header starts at 14, after two 6-byte Ethernet addresses and the 2-byte type.
        QTest::newRow("discovery header in a frame")
            << hex("FFFFFFFFFFFF 001122334455 0800").append(discovery) << 14 << 0x690E;
        QTest::newRow("discovery header alone") << discovery << 0 << 0x690E;
        QTest::newRow("textbook header") << hex("45 00 00 73 00 00 40 00 40 11 00 00 C0 A8 00 01 C0 A8 00 C7") << 0
                                         << 0xB861;
        // The length nibble decides how much is summed: 24 bytes here, not 20.
        QTest::newRow("header with options")
            << hex("46 00 00 73 00 00 40 00 40 11 00 00 C0 A8 00 01 C0 A8 00 C7 01 01 01 01") << 0 << 0xB55F;
        // A nibble of zero leaves nothing to sum, and the complement of an empty sum is 0xFFFF.
        // The rows below expect the same value whenever the header does not fit in the buffer.
        QTest::newRow("zero length nibble")
            << hex("40 00 00 2D 10 00 00 00 80 11 00 00 C0 A8 01 0A FF FF FF FF") << 0 << 0xFFFF;
        QTest::newRow("header cut short") << discovery.left(19) << 0 << 0xFFFF;
        // A nibble of 15 announces 15 * 4 = 60 bytes while the buffer holds only 20.
        QTest::newRow("long header past the end") << hex("4F").append(discovery.mid(1)) << 0 << 0xFFFF;
        QTest::newRow("offset past the end") << discovery << 20 << 0xFFFF;
        QTest::newRow("negative offset") << discovery << -1 << 0xFFFF;
        QTest::newRow("empty buffer") << QByteArray() << 14 << 0xFFFF;
    }

    void checksum()
    {
        QFETCH(QByteArray, buffer);
        QFETCH(int, offset);
        QFETCH(int, expected);
        // The cast matches the int column, since QCOMPARE wants both sides to have the same type.
        QCOMPARE(int(ipChecksum(buffer, offset)), expected);
    }

    void requestCarriesChecksumBytes()
    {
        const QByteArray request = buildDiscoveryRequest(kAdapterMac, ipToInt(QStringLiteral("192.168.1.10")));
        QCOMPARE(request.mid(wire::kIpChecksum, 2), hex("69 0E"));
        // This sum includes the stored checksum and does not go through ipChecksum, so an error in
        // that function cannot hide itself here.
        QCOMPARE(onesComplementSum(request, wire::kIpHeader, 20), quint16(0xFFFF));
    }

    void retargeting_data()
    {
        QTest::addColumn<int>("bufferSize");
        QTest::addColumn<int>("frameLength");
        QTest::addColumn<QByteArray>("totalLength");
        QTest::addColumn<QByteArray>("udpLength");

        // The IPv4 total length leaves out the 14 Ethernet bytes: 135 - 14 = 121, or 0x79. The UDP
        // length also leaves out the 20-byte IPv4 header: 101, or 0x65. For 59 bytes the same
        // steps give 45 and 25.
        QTest::newRow("set configuration") << 135 << 135 << hex("00 79") << hex("00 65");
        QTest::newRow("reboot") << 59 << 59 << hex("00 2D") << hex("00 19");
        // The lengths must follow the frameLength argument, not the size of the buffer.
        QTest::newRow("59 bytes of a longer buffer") << 135 << 59 << hex("00 2D") << hex("00 19");
    }

    void retargeting()
    {
        QFETCH(int, bufferSize);
        QFETCH(int, frameLength);
        QFETCH(QByteArray, totalLength);
        QFETCH(QByteArray, udpLength);

        const QByteArray before = commandFrame(bufferSize);
        QByteArray frame = before;
        QVERIFY(retarget(frame, frameLength, ipToInt(QStringLiteral("10.20.30.40"))));

        QCOMPARE(frame.size(), bufferSize);
        QCOMPARE(frame.mid(wire::kIpTotalLength, 2), totalLength);
        QCOMPARE(frame.mid(wire::kIpDst, 4), hex("0A 14 1E 28"));
        QCOMPARE(frame.mid(wire::kUdpLength, 2), udpLength);
        QCOMPARE(onesComplementSum(frame, wire::kIpHeader, 20), quint16(0xFFFF));
        QVERIFY(frame.mid(wire::kIpChecksum, 2) != hex("AB CD"));

        // Everything else, Ethernet addresses, identification, time to live, ports and body included,
        // is left as it was.
        const QSet<int> changed = {16, 17, 24, 25, 30, 31, 32, 33, 38, 39};
        // The listed offsets are the total length (16, 17), the header checksum (24, 25), the
        // destination address (30 to 33) and the UDP length (38, 39). The loop covers the whole
        // buffer, so in the row with a longer buffer the bytes beyond the 59-byte frame must stay
        // intact too.
        for (int i = 0; i < bufferSize; ++i) {
            if (!changed.contains(i))
                QVERIFY2(frame.at(i) == before.at(i), qPrintable(QStringLiteral("byte %1 changed").arg(i)));
        }
    }

    // Only 59 and 135 are accepted as frame lengths, and the buffer must hold at least that many
    // bytes. A large enough buffer does not rescue another length, as the rows with 60 and 251
    // show.
    void retargetRefuses_data()
    {
        QTest::addColumn<int>("bufferSize");
        QTest::addColumn<int>("frameLength");

        QTest::newRow("buffer one short of 59") << 58 << 59;
        QTest::newRow("buffer one short of 135") << 134 << 135;
        QTest::newRow("empty buffer") << 0 << 59;
        QTest::newRow("length of no command") << 135 << 60;
        QTest::newRow("reply length") << 251 << 251;
        QTest::newRow("zero length") << 135 << 0;
        QTest::newRow("negative length") << 135 << -59;
    }

    void retargetRefuses()
    {
        QFETCH(int, bufferSize);
        QFETCH(int, frameLength);
        const QByteArray before = commandFrame(bufferSize);
        QByteArray frame = before;
        QVERIFY(!retarget(frame, frameLength, ipToInt(QStringLiteral("10.20.30.40"))));
        // A refusal must be complete: no field may have been written before the lengths were found
        // wrong.
        QCOMPARE(frame, before);
    }

    // The first part ends up in the lowest byte and each later part 8 bits higher. Anything but
    // four parts gives 0 for the whole address, while an unreadable part among four counts as 0
    // and leaves the others alone.
    void dottedToInt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("leastSignificantFirst");

        QTest::newRow("broadcast") << "255.255.255.255" << hex("FF FF FF FF");
        QTest::newRow("private address") << "192.168.1.10" << hex("C0 A8 01 0A");
        // 300 is 0x12C: 0x2C stays in the first byte and the 1 reaches the second, turning A8 into
        // A9. In the last part, as in the next row, that 1 falls off the top of the 32 bits.
        QTest::newRow("first part above 255 spills") << "300.168.1.10" << hex("2C A9 01 0A");
        QTest::newRow("last part above 255 loses bits") << "192.168.1.300" << hex("C0 A8 01 2C");
        QTest::newRow("256 in the last part vanishes") << "0.0.0.256" << hex("00 00 00 00");
        // A part of -1 has all its bits set, so it fills its own byte and every byte above it; as
        // the second part it leaves only the first byte alone.
        QTest::newRow("first part -1 sets all bits") << "-1.0.0.0" << hex("FF FF FF FF");
        QTest::newRow("second part -1") << "1.-1.0.0" << hex("01 FF FF FF");
        QTest::newRow("last part -1") << "1.2.3.-1" << hex("01 02 03 FF");
        QTest::newRow("empty part counts 0") << "1..3.4" << hex("01 00 03 04");
        QTest::newRow("letters count 0") << "a.b.c.d" << hex("00 00 00 00");
        QTest::newRow("part beyond int counts 0") << "4294967296.1.1.1" << hex("00 01 01 01");
        QTest::newRow("two parts") << "10.1" << hex("00 00 00 00");
        QTest::newRow("empty text") << "" << hex("00 00 00 00");
        QTest::newRow("five parts") << "1.2.3.4.5" << hex("00 00 00 00");
        // The trailing dot creates an empty fifth part, so the count is wrong and the result is 0.
        QTest::newRow("trailing dot") << "1.2.3.4." << hex("00 00 00 00");
    }

    void dottedToInt()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, leastSignificantFirst);
        QCOMPARE(littleEndian(ipToInt(text)).toHex(' '), leastSignificantFirst.toHex(' '));
    }

    // MAC bytes are written as two upper-case digits with leading zeros, while the parts of an
    // IPv4 address get no padding.
    void texts()
    {
        QCOMPARE(macText({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}), QStringLiteral("00:1A:2B:3C:4D:5E"));
        QCOMPARE(macText({0xff, 0x0a, 0x00, 0x00, 0x00, 0x01}), QStringLiteral("FF:0A:00:00:00:01"));
        const quint8 address[4] = {192, 168, 1, 10};
        QCOMPARE(dottedText(address), QStringLiteral("192.168.1.10"));
        const quint8 zero[4] = {0, 0, 0, 0};
        QCOMPARE(dottedText(zero), QStringLiteral("0.0.0.0"));
    }

    // A range is inside when neither number is negative and it ends no later than the buffer does.
    // An empty range may therefore sit exactly at the end, offset 8 of 8, but not at offset 9.
    void wireBounds_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("off");
        QTest::addColumn<int>("len");
        QTest::addColumn<bool>("inside");

        QTest::newRow("whole buffer") << 8 << 0 << 8 << true;
        QTest::newRow("last byte") << 8 << 7 << 1 << true;
        QTest::newRow("nothing at the start") << 8 << 0 << 0 << true;
        QTest::newRow("nothing at the end") << 8 << 8 << 0 << true;
        QTest::newRow("nothing past the end") << 8 << 9 << 0 << false;
        QTest::newRow("one byte over") << 8 << 7 << 2 << false;
        QTest::newRow("negative offset") << 8 << -1 << 1 << false;
        QTest::newRow("negative offset ending inside") << 8 << -4 << 8 << false;
        QTest::newRow("negative length") << 8 << 2 << -1 << false;
        QTest::newRow("smallest offset") << 8 << INT_MIN << 8 << false;
        QTest::newRow("largest offset") << 8 << INT_MAX << 1 << false;
        QTest::newRow("largest length") << 8 << 1 << INT_MAX << false;
        // The extreme rows guard against a check that adds offset and length as int. Wrapped to 32
        // bits, this sum would be -2 and look as if it were below 8.
        QTest::newRow("sum overflows") << 8 << INT_MAX << INT_MAX << false;
        QTest::newRow("empty buffer, nothing") << 0 << 0 << 0 << true;
        QTest::newRow("empty buffer, one byte") << 0 << 0 << 1 << false;
    }

    void wireBounds()
    {
        QFETCH(int, size);
        QFETCH(int, off);
        QFETCH(int, len);
        QFETCH(bool, inside);

        QByteArray buffer(size, '\0');
        for (int i = 0; i < size; ++i)
            buffer[i] = char(0x10 + i);
        const QByteArray original = buffer;

        const WireReader in(buffer);
        QCOMPARE(in.has(off, len), inside);
        // The output is larger than the longest valid range and filled with a marker, so any byte
        // written beyond len, or during a refused read, is visible.
        QByteArray out(64, '\x5A');
        QCOMPARE(in.bytes(off, len, out.data()), inside);
        if (inside)
            QCOMPARE(out.left(len), buffer.mid(off, len));
        QCOMPARE(out.mid(inside ? len : 0), QByteArray(64 - (inside ? len : 0), '\x5A'));

        const QByteArray source(64, '\x77');
        // The reader's checks are finished by now, so changing the buffer under it does no harm.
        WireWriter writer(buffer);
        QCOMPARE(writer.has(off, len), inside);
        QCOMPARE(writer.bytes(off, source.constData(), len), inside);
        // The writer works within the existing bytes and must not make the buffer grow.
        QCOMPARE(buffer.size(), size);
        if (inside)
            QCOMPARE(buffer.mid(off, len), source.left(len));
        else
            QCOMPARE(buffer, original);

        // The writer is used again after its buffer has been assigned anew. This relies on it
        // reaching the bytes through the QByteArray rather than through a pointer saved earlier.
        buffer = original;
        QCOMPARE(writer.fill(off, len, 0xEE), inside);
        QCOMPARE(buffer.size(), size);
        if (inside)
            QCOMPARE(buffer.mid(off, len), QByteArray(len, '\xEE'));
        else
            QCOMPARE(buffer, original);
    }

    // The bigEndian column matters only for width 4; the narrower rows just fill it in. Where
    // inside is false, the read is compared with the marker value instead of the value column.
    void typedFields_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<int>("off");
        QTest::addColumn<bool>("inside");
        QTest::addColumn<quint32>("value");

        // Over the six bytes 01 02 03 04 05 06.
        QTest::newRow("u8 last") << 1 << true << 5 << true << quint32(0x06);
        QTest::newRow("u8 past the end") << 1 << true << 6 << false << quint32(0);
        QTest::newRow("u8 negative") << 1 << true << -1 << false << quint32(0);
        QTest::newRow("u16be last") << 2 << true << 4 << true << quint32(0x0506);
        QTest::newRow("u16be over the end") << 2 << true << 5 << false << quint32(0);
        QTest::newRow("u32be last") << 4 << true << 2 << true << quint32(0x03040506);
        QTest::newRow("u32be over the end") << 4 << true << 3 << false << quint32(0);
        // The same four bytes as in the u32be row, 03 04 05 06, now with the first one lowest.
        QTest::newRow("u32le last") << 4 << false << 2 << true << quint32(0x06050403);
        QTest::newRow("u32le over the end") << 4 << false << 3 << false << quint32(0);
        QTest::newRow("u32le largest offset") << 4 << false << INT_MAX << false << quint32(0);
    }

    void typedFields()
    {
        QFETCH(int, width);
        QFETCH(bool, bigEndian);
        QFETCH(int, off);
        QFETCH(bool, inside);
        QFETCH(quint32, value);

        const QByteArray original = hex("01 02 03 04 05 06");
        const WireReader in(original);
        // Each width gets its own marker, so an output touched by a failed read can be told from
        // one left alone.
        quint8 v8 = 0xA5;
        quint16 v16 = 0xA5A5;
        quint32 v32 = 0xA5A5A5A5;
        bool ok = false;
        quint32 got = 0;
        if (width == 1) {
            ok = in.u8(off, v8);
            got = v8;
        } else if (width == 2) {
            ok = in.u16be(off, v16);
            got = v16;
        } else {
            ok = bigEndian ? in.u32be(off, v32) : in.u32le(off, v32);
            got = v32;
        }
        QCOMPARE(ok, inside);
        // A failed read leaves its output as it was.
        const quint32 untouched = width == 1 ? 0xA5 : width == 2 ? 0xA5A5 : 0xA5A5A5A5;
        QCOMPARE(got, inside ? value : untouched);

        // Writing the value back where it was read reproduces those bytes; a refused write changes nothing.
        QByteArray written(original.size(), '\0');
        WireWriter out(written);
        if (width == 1)
            ok = out.u8(off, quint8(value));
        else if (width == 2)
            ok = out.u16be(off, quint16(value));
        else
            ok = bigEndian ? out.u32be(off, value) : out.u32le(off, value);
        QCOMPARE(ok, inside);
        if (inside)
            QCOMPARE(written.mid(off, width), original.mid(off, width));
        else
            QCOMPARE(written, QByteArray(original.size(), '\0'));
    }

    void readerOverRawMemory()
    {
        const char bytes[3] = {1, 2, 3};
        QCOMPARE(WireReader(bytes, 3).size(), 3);
        // A negative count is treated as 0, and a null pointer gives size 0 whatever count comes
        // with it, so later reads are refused by the ordinary bounds check.
        QCOMPARE(WireReader(bytes, -3).size(), 0);
        QCOMPARE(WireReader(nullptr, 5).size(), 0);
        quint8 v = 0x77;
        QVERIFY(!WireReader(nullptr, 5).u8(0, v));
        QCOMPARE(v, quint8(0x77));
        // The range is valid here; the null destination alone must cause the refusal.
        QVERIFY(!WireReader(bytes, 3).bytes(0, 1, nullptr));
    }
};

// The moc output is included after the class because it defines members of TestFrame, which is
// declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestFrame)
#include "test_frame.moc"
