// SPDX-License-Identifier: GPL-3.0-or-later
#include "cmdinfo.h"
#include "frame.h"
#include "wirebytes.h"

#include <QtTest>

#include <cstddef>
#include <cstring>

// Exercises the building and checking of reply frames. sampleInfo supplies one known record,
// buildReplyFrame wraps it in Ethernet, IPv4 and UDP headers, and checkReply must give back the
// same record and sender address. check_data derives its rows from good frames by changing bytes
// at fixed offsets, and check prefills its outputs so that a write on a refused frame shows.
// replyEnvelope and encodedRecord compare with literal bytes, which exposes an encoder and decoder
// that share one mistake. Offsets count from the Ethernet header: IPv4 at 14, UDP at 34, payload
// at 42, record at 59.
Q_DECLARE_METATYPE(ReplyCheck)

namespace {

const MacAddress kDeviceMac = {0x02, 0xDE, 0xAD, 0x00, 0x00, 0x01};
const MacAddress kHostMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
// Must stay the same byte that check() fills sourceMac with, since rows expecting this value
// assert that no address was written.
const QByteArray kUntouchedMac(6, '\xEE');

// fromHex skips characters that are not hex digits, so the spaces between byte pairs are harmless.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Zeroing first pads short values with NULs. A value as long as the field leaves no terminator and
// a longer one is cut. N counts elements but serves as a byte count, so this suits one-byte
// element types.
template <size_t N, typename T> void setField(T (&field)[N], const QByteArray& bytes)
{
    std::memset(field, 0, N);
    std::memcpy(field, bytes.constData(), qMin(size_t(bytes.size()), N));
}

// Every field set, the password filling its whole 16 bytes so a cut last byte shows.
cmd_info sampleInfo()
{
    // The tests compare the struct as raw bytes, so a field added to cmd_info needs a fixed value
    // here as well.
    cmd_info info;
    setField(info.mac, QByteArray(reinterpret_cast<const char*>(kDeviceMac.data()), 6));
    setField(info.ip, hex("C0 A8 01 32"));
    setField(info.netmask, hex("FF FF FF 00"));
    setField(info.gateway, hex("C0 A8 01 01"));
    setField(info.version, QByteArray("V1.2.3a"));
    setField(info.reserved, hex("11 22 33"));
    setField(info.model_number, QByteArray("QS-4400"));
    // The last letter becomes two bytes in UTF-8 (C3 BC), so 12 characters fill 13 bytes.
    setField(info.device_name, QStringLiteral("Lab switch \u00FC").toUtf8());
    info.ip_mode = 1;
    setField(info.version_extra, QByteArray("build 7"));
    setField(info.user_name, QByteArray("admin"));
    setField(info.user_password, QByteArray("0123456789abcdef"));
    return info;
}

QByteArray sampleReply(int length)
{
    return buildReplyFrame(sampleInfo(), kDeviceMac, kHostMac, ipToInt(QStringLiteral("192.168.1.50")),
                           ipToInt(QStringLiteral("255.255.255.255")), length);
}

// Overwrites bytes in place without touching any checksum, so a change inside the IPv4 header
// leaves a stale sum. Some rows rely on that; the others use patchedHeader.
QByteArray patched(QByteArray frame, int off, const QByteArray& bytes)
{
    WireWriter(frame).bytes(off, bytes.constData(), bytes.size());
    return frame;
}

// The same with the IPv4 header checksum made right again, for a changed header field.
QByteArray patchedHeader(QByteArray frame, int off, const QByteArray& bytes)
{
    frame = patched(frame, off, bytes);
    WireWriter out(frame);
    // The field is cleared first so that the old checksum cannot enter the new sum.
    out.u16be(wire::kIpChecksum, 0);
    out.u16be(wire::kIpChecksum, ipChecksum(frame));
    return frame;
}

// A field's bytes as the struct holds them, found by the struct's own layout.
QByteArray fieldOf(const cmd_info& info, const QString& name)
{
    struct Field {
        const char* name;
        size_t offset;
        size_t size;
    };
    // A name missing from this table yields an empty array, so a row that checks another field
    // needs an entry here first.
    static const Field fields[] = {
        {"version", offsetof(cmd_info, version), sizeof(cmd_info::version)},
        {"model_number", offsetof(cmd_info, model_number), sizeof(cmd_info::model_number)},
        {"user_name", offsetof(cmd_info, user_name), sizeof(cmd_info::user_name)},
        {"user_password", offsetof(cmd_info, user_password), sizeof(cmd_info::user_password)},
        {"device_name", offsetof(cmd_info, device_name), sizeof(cmd_info::device_name)},
    };
    for (const Field& field : fields) {
        if (name == QLatin1String(field.name))
            return QByteArray(reinterpret_cast<const char*>(&info) + field.offset, int(field.size));
    }
    return QByteArray();
}

// Takes in any padding too, so comparing it with wire bytes works only while the struct is exactly
// 192 bytes with its fields in wire order.
QByteArray structBytes(const cmd_info& info)
{
    return QByteArray(reinterpret_cast<const char*>(&info), int(sizeof info));
}

} // namespace

class TestReply : public QObject {
    Q_OBJECT

private slots:
    // Fills the table for check(), which fetches columns by these exact names. Rows that are not
    // Accepted carry ipMode 0 and no field, because check() returns before using them. An empty
    // field name on an accepted row skips just the single-field comparison.
    void check_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<ReplyCheck>("expected");
        QTest::addColumn<QByteArray>("mac");
        QTest::addColumn<quint32>("ipMode");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QByteArray>("fieldBytes");

        const QByteArray deviceMac = hex("02 DE AD 00 00 01");
        const QByteArray reply = sampleReply(251);

        // Offset 183 is record start 59 plus 124, where ip_mode sits in big-endian order: 00 00 00
        // 01 reads as 1.
        QTest::newRow("251 bytes, DHCP") << patched(reply, 183, hex("00 00 00 01")) << ReplyCheck::Accepted << deviceMac
                                         << quint32(1) << "user_password" << QByteArray("0123456789abcdef");
        // The same four bytes reversed read as 0x01000000, which is 16777216. A decoder using the
        // wrong byte order would swap the results of these two rows.
        QTest::newRow("251 bytes, static") << patched(reply, 183, hex("01 00 00 00")) << ReplyCheck::Accepted
                                           << deviceMac << quint32(16777216) << "" << QByteArray();
        // The explicit length 16 keeps the trailing NUL, which the one-argument constructor would
        // drop.
        QTest::newRow("250 bytes: last password byte 0")
            << sampleReply(250) << ReplyCheck::Accepted << deviceMac << quint32(1) << "user_password"
            << QByteArray("0123456789abcde\0", 16);
        QTest::newRow("252 bytes handed directly") << patched(sampleReply(252), 251, hex("EE")) << ReplyCheck::Accepted
                                                   << deviceMac << quint32(1) << "" << QByteArray();
        // 251 + 149 = 400 bytes; whatever follows the record must not affect the result.
        QTest::newRow("400 bytes handed directly") << QByteArray(reply).append(149, '\xEE') << ReplyCheck::Accepted
                                                   << deviceMac << quint32(1) << "" << QByteArray();
        QTest::newRow("user_name of 16 bytes without NUL")
            << patched(reply, 59 + 160, QByteArray("ABCDEFGHIJKLMNOP")) << ReplyCheck::Accepted << deviceMac
            << quint32(1) << "user_name" << QByteArray("ABCDEFGHIJKLMNOP");
        QTest::newRow("version of 4 characters and 3 NULs")
            << patched(reply, 59 + 18, QByteArray("V2.1\0\0\0", 7)) << ReplyCheck::Accepted << deviceMac << quint32(1)
            << "version" << QByteArray("V2.1\0\0\0", 7);
        QTest::newRow("model of two letters and 30 NULs")
            << patched(reply, 59 + 28, QByteArray("QX").append(30, '\0')) << ReplyCheck::Accepted << deviceMac
            << quint32(1) << "model_number" << QByteArray("QX").append(30, '\0');
        // The low four bits of this byte give the header length in 32-bit words: 0x46 means 6
        // words, 24 bytes, which would move the payload by 4.
        QTest::newRow("IPv4 options shift the payload") << patchedHeader(reply, 14, hex("46")) << ReplyCheck::IpOptions
                                                        << deviceMac << quint32(0) << "" << QByteArray();
        // 0x44 means 4 words, 16 bytes, less than the smallest IPv4 header. It shares the result
        // used for options, as only a 20-byte header fits the fixed offsets.
        QTest::newRow("IPv4 header length below 20") << patchedHeader(reply, 14, hex("44")) << ReplyCheck::IpOptions
                                                     << deviceMac << quint32(0) << "" << QByteArray();
        QTest::newRow("corrupted header checksum") << patched(reply, 24, hex("12 34")) << ReplyCheck::BadIpChecksum
                                                   << deviceMac << quint32(0) << "" << QByteArray();
        // Turns the source address from 192 into 193 at its first byte and keeps the old checksum,
        // so the mismatch comes from the data and not from the checksum field.
        QTest::newRow("header byte flipped in transit") << patched(reply, 26, hex("C1")) << ReplyCheck::BadIpChecksum
                                                        << deviceMac << quint32(0) << "" << QByteArray();
        // Claims a total length of 32 where the frame really holds 237, with a valid checksum so
        // that nothing else can cause a refusal.
        QTest::newRow("IPv4 total length not examined")
            << patchedHeader(reply, 16, hex("00 20")) << ReplyCheck::Accepted << deviceMac << quint32(1) << ""
            << QByteArray();
        QTest::newRow("UDP source port not examined") << patched(reply, 34, hex("00 35")) << ReplyCheck::Accepted
                                                      << deviceMac << quint32(1) << "" << QByteArray();

        QTest::newRow("VLAN tagged") << patched(reply, 12, hex("81 00")) << ReplyCheck::NotIpv4 << deviceMac
                                     << quint32(0) << "" << QByteArray();
        QTest::newRow("IPv6 EtherType") << patched(reply, 12, hex("86 DD")) << ReplyCheck::NotIpv4 << deviceMac
                                        << quint32(0) << "" << QByteArray();
        // Protocol 6 lies inside the checksummed header, so the sum is renewed; otherwise the row
        // could end as BadIpChecksum instead of NotUdp.
        QTest::newRow("TCP") << patchedHeader(reply, 23, hex("06")) << ReplyCheck::NotUdp << deviceMac << quint32(0)
                             << "" << QByteArray();
        QTest::newRow("destination port 4000") << patched(reply, 36, hex("0F A0")) << ReplyCheck::WrongPort << deviceMac
                                               << quint32(0) << "" << QByteArray();
        // Port 3999 is 0x0F9F; swapped it becomes 0x9F0F, 40719, which a reader with the wrong
        // byte order would accept.
        QTest::newRow("destination port byte-swapped") << patched(reply, 36, hex("9F 0F")) << ReplyCheck::WrongPort
                                                       << deviceMac << quint32(0) << "" << QByteArray();
        // One byte below the shortest accepted frame. Unlike the other refusals, TooShort must
        // leave the address unwritten too.
        QTest::newRow("249 bytes") << reply.left(249) << ReplyCheck::TooShort << kUntouchedMac << quint32(0) << ""
                                   << QByteArray();
        QTest::newRow("empty") << QByteArray() << ReplyCheck::TooShort << kUntouchedMac << quint32(0) << ""
                               << QByteArray();
    }

    void check()
    {
        QFETCH(QByteArray, frame);
        QFETCH(ReplyCheck, expected);
        QFETCH(QByteArray, mac);
        QFETCH(quint32, ipMode);
        QFETCH(QString, field);
        QFETCH(QByteArray, fieldBytes);

        cmd_info info;
        // A nonzero pattern tells an untouched record apart from one that was cleared.
        std::memset(static_cast<void*>(&info), 0x5A, sizeof info);
        const QByteArray before = structBytes(info);
        MacAddress sourceMac;
        sourceMac.fill(0xEE);

        QCOMPARE(checkReply(frame, info, sourceMac), expected);
        // Compared before the early return, because frames refused for their headers still have to
        // report the sender.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(sourceMac.data()), 6).toHex(' '), mac.toHex(' '));

        if (expected != ReplyCheck::Accepted) {
            QCOMPARE(structBytes(info), before);
            return;
        }
        QCOMPARE(info.ip_mode, ipMode);
        // The record is the frame's bytes 59..250 (missing ones 0), ip_mode aside.
        QByteArray record = frame.mid(59, 192);
        // mid() returns just 191 bytes for a 250-byte frame, so one NUL is added; for longer
        // frames the count is 0.
        record.append(192 - record.size(), '\0');
        // The struct holds ip_mode in host order while the frame has it big-endian, so these four
        // bytes are replaced by the host's own representation before the comparison.
        quint32 hostOrder = ipMode;
        record.replace(124, 4, QByteArray(reinterpret_cast<const char*>(&hostOrder), 4));
        QCOMPARE(structBytes(info).toHex(' '), record.toHex(' '));
        if (!field.isEmpty())
            QCOMPARE(fieldOf(info, field), fieldBytes);
    }

    void roundTrip_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("251 bytes") << 251;
        QTest::newRow("250 bytes") << 250;
    }

    void roundTrip()
    {
        QFETCH(int, length);
        const cmd_info sent = sampleInfo();
        const QByteArray frame = buildReplyFrame(sent, kDeviceMac, kHostMac, ipToInt(QStringLiteral("10.0.0.9")),
                                                 ipToInt(QStringLiteral("10.0.0.1")), length);
        QCOMPARE(frame.size(), length);
        // Checked ahead of checkReply, which accepts a wrong IPv4 total length and so would not
        // reveal one.
        QVERIFY(framingAgrees(frame));

        cmd_info received;
        MacAddress sourceMac{};
        QCOMPARE(checkReply(frame, received, sourceMac), ReplyCheck::Accepted);
        QCOMPARE(sourceMac, kDeviceMac);
        cmd_info expected = sent;
        // The 250-byte frame ends one byte before the record does, and that byte is the last of
        // the password.
        if (length == 250)
            expected.user_password[15] = 0;
        QCOMPARE(structBytes(received).toHex(' '), structBytes(expected).toHex(' '));
        QCOMPARE(received.ip_mode, quint32(1));
    }

    void replyEnvelope()
    {
        const QByteArray frame =
            buildReplyFrame(sampleInfo(), kDeviceMac, kHostMac, ipToInt(QStringLiteral("10.0.0.9")),
                            ipToInt(QStringLiteral("10.0.0.1")));
        QCOMPARE(frame.size(), 251);
        QCOMPARE(frame.mid(0, 6), hex("00 11 22 33 44 55"));
        QCOMPARE(frame.mid(6, 6), hex("02 DE AD 00 00 01"));
        QCOMPARE(frame.mid(12, 4), hex("08 00 45 00"));
        // 0x00ED is 237, the 251 bytes less the 14-byte Ethernet header.
        QCOMPARE(frame.mid(16, 2), hex("00 ED"));
        QCOMPARE(frame.mid(23, 1), hex("11"));
        QCOMPARE(frame.mid(26, 8), hex("0A 00 00 09 0A 00 00 01"));
        // Both ports are 3999, the length 0x00D9 is 217 (251 - 34), and a UDP checksum of zero
        // means none was computed in IPv4.
        QCOMPARE(frame.mid(34, 8), hex("0F 9F 0F 9F 00 D9 00 00"));
        QCOMPARE(frame.mid(42, 5), hex("05 C0 00 00 00"));
        QCOMPARE(frame.mid(59, 192), encodeCmdInfo(sampleInfo()));

        // Adds the ten 16-bit header words, checksum included, and folds the carries back in. A
        // correct header gives 0xFFFF, so this verifies the checksum without calling ipChecksum.
        quint32 sum = 0;
        for (int i = 14; i < 34; i += 2)
            sum += (quint32(quint8(frame.at(i))) << 8) | quint8(frame.at(i + 1));
        while (sum > 0xFFFF)
            sum = (sum & 0xFFFF) + (sum >> 16);
        QCOMPARE(sum, quint32(0xFFFF));

        // 58 bytes cannot even hold everything ahead of the record at 59, and the builder answers
        // with an empty array.
        QVERIFY(buildReplyFrame(sampleInfo(), kDeviceMac, kHostMac, 0, 0, 58).isEmpty());
    }

    void encodedRecord()
    {
        const QByteArray record = encodeCmdInfo(sampleInfo());
        QCOMPARE(record.size(), 192);
        QCOMPARE(record.mid(0, 18), hex("02 DE AD 00 00 01 C0 A8 01 32 FF FF FF 00 C0 A8 01 01"));
        // The version fills all 7 of its bytes, so the reserved bytes follow at once with no NUL
        // between.
        QCOMPARE(record.mid(18, 10), QByteArray("V1.2.3a\x11\x22\x33"));
        QCOMPARE(record.mid(124, 4), hex("00 00 00 01"));
        QCOMPARE(record.mid(176, 16), QByteArray("0123456789abcdef"));

        cmd_info decoded;
        QVERIFY(decodeCmdInfo(record, decoded));
        QCOMPARE(decoded.ip_mode, quint32(1));
        std::memset(static_cast<void*>(&decoded), 0x5A, sizeof decoded);
        // The decoder insists on a full 192 bytes and leaves its output alone on failure, although
        // checkReply accepts a frame carrying only 191 of them.
        QVERIFY(!decodeCmdInfo(record.left(191), decoded));
        QCOMPARE(structBytes(decoded), QByteArray(192, '\x5A'));
    }

private:
    // The reply's own framing, read without the code under test: lengths and ports agree.
    static bool framingAgrees(const QByteArray& frame)
    {
        // Reads two bytes in network order; the quint8 casts stop bytes above 0x7F from being
        // sign-extended.
        auto be16 = [&](int off) { return (quint8(frame.at(off)) << 8) | quint8(frame.at(off + 1)); };
        return be16(16) == frame.size() - 14 && be16(38) == frame.size() - 34 && be16(34) == 3999 && be16(36) == 3999;
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestReply)
#include "test_reply.moc"
