// SPDX-License-Identifier: GPL-3.0-or-later
#include "cmdinfo.h"

#include "wirebytes.h"

#include <algorithm>

namespace {

// Record offsets of the fields; the struct mirrors them (checked in the header).
constexpr int kMac = 0;
constexpr int kIp = 6;
constexpr int kNetmask = 10;
constexpr int kGateway = 14;
constexpr int kVersion = 18;
constexpr int kReserved = 25;
constexpr int kModelNumber = 28;
constexpr int kDeviceName = 60;
constexpr int kIpMode = 124;
constexpr int kVersionExtra = 128;
constexpr int kUserName = 160;
constexpr int kUserPassword = 176;

// N comes from the array itself, so the number of bytes read is the field's declared size and
// cannot drift from the struct.
template <size_t N, typename T> bool readField(const WireReader& in, int off, T (&field)[N])
{
    return in.bytes(off, int(N), field);
}

template <size_t N, typename T> bool writeField(WireWriter& out, int off, const T (&field)[N])
{
    return out.bytes(off, field, int(N));
}

} // namespace

bool decodeCmdInfo(const QByteArray& record, cmd_info& info)
{
    const WireReader in(record);
    // One check covers the reads below, since the last field ends at 176 + 16 = 192; their results
    // therefore need no look. Bytes behind the record are ignored.
    if (!in.has(0, wire::kCmdInfoSize))
        return false;
    cmd_info decoded;
    readField(in, kMac, decoded.mac);
    readField(in, kIp, decoded.ip);
    readField(in, kNetmask, decoded.netmask);
    readField(in, kGateway, decoded.gateway);
    readField(in, kVersion, decoded.version);
    readField(in, kReserved, decoded.reserved);
    readField(in, kModelNumber, decoded.model_number);
    readField(in, kDeviceName, decoded.device_name);
    // The one field that is a number rather than raw bytes: wire bytes 00 00 00 01 become 1.
    in.u32be(kIpMode, decoded.ip_mode);
    readField(in, kVersionExtra, decoded.version_extra);
    readField(in, kUserName, decoded.user_name);
    readField(in, kUserPassword, decoded.user_password);
    info = decoded;
    return true;
}

QByteArray encodeCmdInfo(const cmd_info& info)
{
    // The fields lie end to end from 0 to 192, so each byte is written below; text goes out at
    // full field width, including whatever follows its first NUL.
    QByteArray record(wire::kCmdInfoSize, '\0');
    WireWriter out(record);
    writeField(out, kMac, info.mac);
    writeField(out, kIp, info.ip);
    writeField(out, kNetmask, info.netmask);
    writeField(out, kGateway, info.gateway);
    writeField(out, kVersion, info.version);
    writeField(out, kReserved, info.reserved);
    writeField(out, kModelNumber, info.model_number);
    writeField(out, kDeviceName, info.device_name);
    out.u32be(kIpMode, info.ip_mode);
    writeField(out, kVersionExtra, info.version_extra);
    writeField(out, kUserName, info.user_name);
    writeField(out, kUserPassword, info.user_password);
    return record;
}

ReplyCheck checkReply(const QByteArray& frame, cmd_info& info, MacAddress& sourceMac)
{
    const WireReader in(frame);
    if (in.size() < wire::kReplyMin)
        return ReplyCheck::TooShort;
    in.bytes(wire::kEthSrc, wire::kMacSize, sourceMac.data());

    quint16 etherType = 0;
    if (!in.u16be(wire::kEtherType, etherType) || etherType != wire::kEtherTypeIpv4)
        return ReplyCheck::NotIpv4;
    // Every offset below assumes a 20-byte IPv4 header; a header with options would put other bytes
    // under every field, and a damaged header would give a record made of damaged bytes.
    quint8 versionIhl = 0;
    // The low nibble counts 4-byte words, so 20 / 4 = 5 is required; 0x46, a 24-byte header, is
    // refused before the port offset is used.
    if (!in.u8(wire::kIpHeader, versionIhl) || (versionIhl & 0x0F) != wire::kIpHeaderSize / 4)
        return ReplyCheck::IpOptions;
    if (!ipHeaderVerifies(frame))
        return ReplyCheck::BadIpChecksum;
    quint8 protocol = 0;
    if (!in.u8(wire::kIpProtocol, protocol) || protocol != wire::kIpProtocolUdp)
        return ReplyCheck::NotUdp;
    quint16 dstPort = 0;
    if (!in.u16be(wire::kUdpDstPort, dstPort) || dstPort != wire::kPort)
        return ReplyCheck::WrongPort;

    // Bytes past the frame (the last one of a 250-byte reply) are 0; bytes past the record are not read.
    QByteArray record(wire::kCmdInfoSize, '\0');
    // A 250-byte frame has 250 - 59 = 191 body bytes, so the record's last byte keeps its 0; from
    // 251 bytes on, all 192 are copied.
    const int available = std::min(wire::kCmdInfoSize, in.size() - wire::kBody);
    in.bytes(wire::kBody, available, record.data());
    // The record has exactly the size decodeCmdInfo() asks for, so the call cannot fail and its
    // result needs no check.
    decodeCmdInfo(record, info);
    return ReplyCheck::Accepted;
}

QByteArray buildReplyFrame(const cmd_info& info, const MacAddress& deviceMac, const MacAddress& dstMac,
                           quint32 deviceIp, quint32 dstIp, int length)
{
    // From 59 bytes up the headers fit in full and length - kBody is never negative.
    if (length < wire::kShortFrame)
        return QByteArray();
    QByteArray frame(length, '\0');
    WireWriter out(frame);
    out.bytes(wire::kEthDst, dstMac.data(), wire::kMacSize);
    out.bytes(wire::kEthSrc, deviceMac.data(), wire::kMacSize);
    out.u16be(wire::kEtherType, wire::kEtherTypeIpv4);
    out.u8(wire::kIpHeader, wire::kIpVersionIhl);
    // IPv4 and UDP lengths are 16-bit fields; only test frames could exceed them.
    out.u16be(wire::kIpTotalLength, quint16(length - wire::kEthHeaderSize));
    out.u8(wire::kIpTtl, 64);
    out.u8(wire::kIpProtocol, wire::kIpProtocolUdp);
    // The first octet is in the value's lowest byte, so a little-endian store gives dotted order:
    // 0x0A0200C0 is written as 192, 0, 2, 10.
    out.u32le(wire::kIpSrc, deviceIp);
    out.u32le(wire::kIpDst, dstIp);
    out.u16be(wire::kUdpSrcPort, wire::kPort);
    out.u16be(wire::kUdpDstPort, wire::kPort);
    out.u16be(wire::kUdpLength, quint16(length - wire::kUdpHeaderOffset));
    out.u8(wire::kOpcode, wire::kOpDiscover);
    out.u32le(wire::kBodyLength, quint32(wire::kCmdInfoSize));
    out.bytes(wire::kTargetMac, dstMac.data(), wire::kMacSize);
    out.bytes(wire::kSenderMac, deviceMac.data(), wire::kMacSize);
    const QByteArray record = encodeCmdInfo(info);
    // A length of 251 takes all 192 record bytes, 250 takes 191, and 300 takes 192 with 49 zeros
    // left behind them.
    out.bytes(wire::kBody, record.constData(), std::min(int(record.size()), length - wire::kBody));
    // Has to follow the other writes to the IPv4 header, which it sums; the checksum field is
    // still 0 from the fill, as ipChecksum() needs.
    out.u16be(wire::kIpChecksum, ipChecksum(frame));
    return frame;
}
