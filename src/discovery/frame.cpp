// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame.h"

#include "wirebytes.h"

namespace wire {
const char kCaptureFilter[] = "udp port 3999 and greater 250 and less 251";
}

namespace {

// The one's complement sum of the 16-bit words of the IPv4 header at headerOffset, folded to 16 bits;
// false when the header's length is below minLength or the header is not wholly inside the frame.
// Words are summed big-endian: the one's complement sum does not depend on the byte order as long as
// reading and storing agree.
bool headerSum(const QByteArray& frame, int headerOffset, int minLength, quint16& folded)
{
    const WireReader in(frame);
    quint8 versionIhl = 0;
    if (!in.u8(headerOffset, versionIhl))
        return false;
    const int length = (versionIhl & 0x0F) * 4;
    if (length < minLength || !in.has(headerOffset, length))
        return false;
    quint32 sum = 0;
    for (int i = 0; i < length / 2; ++i) {
        quint16 word = 0;
        in.u16be(headerOffset + 2 * i, word);
        sum += word;
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum += sum >> 16;
    folded = quint16(sum & 0xFFFF);
    return true;
}

} // namespace

quint16 ipChecksum(const QByteArray& frame, int headerOffset)
{
    quint16 sum = 0;
    if (!headerSum(frame, headerOffset, 2, sum))
        return 0xFFFF;
    return quint16(~sum & 0xFFFF);
}

bool ipHeaderVerifies(const QByteArray& frame, int headerOffset)
{
    // With the stored checksum included, the sum over a sound header is all ones.
    quint16 sum = 0;
    return headerSum(frame, headerOffset, wire::kIpHeaderSize, sum) && sum == 0xFFFF;
}

bool retarget(QByteArray& frame, int frameLength, quint32 targetIp)
{
    if ((frameLength != wire::kShortFrame && frameLength != wire::kConfigFrame) || frame.size() < frameLength)
        return false;
    WireWriter out(frame);
    out.u16be(wire::kIpTotalLength, quint16(frameLength - wire::kEthHeaderSize));
    out.u16be(wire::kIpChecksum, 0);
    out.u32le(wire::kIpDst, targetIp);
    out.u16be(wire::kIpChecksum, ipChecksum(frame));
    out.u16be(wire::kUdpLength, quint16(frameLength - wire::kUdpHeaderOffset));
    return true;
}

QByteArray buildDiscoveryRequest(const MacAddress& adapterMac, quint32 adapterIp)
{
    QByteArray frame(wire::kShortFrame, '\0');
    WireWriter out(frame);
    out.bytes(wire::kEthDst, wire::kBroadcastMac.data(), wire::kMacSize);
    out.bytes(wire::kEthSrc, adapterMac.data(), wire::kMacSize);
    out.u16be(wire::kEtherType, wire::kEtherTypeIpv4);
    out.u8(wire::kIpHeader, wire::kIpVersionIhl);
    out.u8(wire::kIpTos, 0);
    out.u16be(wire::kIpTotalLength, quint16(wire::kShortFrame - wire::kEthHeaderSize));
    out.u16be(wire::kIpId, wire::kIpIdentification);
    out.u16be(wire::kIpFlags, 0);
    out.u8(wire::kIpTtl, wire::kIpTimeToLive);
    out.u8(wire::kIpProtocol, wire::kIpProtocolUdp);
    out.u32le(wire::kIpSrc, adapterIp);
    out.u32le(wire::kIpDst, wire::kBroadcastIp);
    out.u16be(wire::kUdpSrcPort, wire::kPort);
    out.u16be(wire::kUdpDstPort, wire::kPort);
    out.u16be(wire::kUdpLength, quint16(wire::kShortFrame - wire::kUdpHeaderOffset));
    out.u16be(wire::kUdpChecksum, 0);
    out.u8(wire::kOpcode, wire::kOpDiscover);
    out.u32le(wire::kBodyLength, 0);
    out.bytes(wire::kTargetMac, wire::kBroadcastMac.data(), wire::kMacSize);
    out.bytes(wire::kSenderMac, adapterMac.data(), wire::kMacSize);
    // The checksum covers the finished header, so it comes last.
    out.u16be(wire::kIpChecksum, ipChecksum(frame));
    return frame;
}

Ipv4Address templateSourceAddress(const QByteArray& tmpl)
{
    Ipv4Address address;
    WireReader(tmpl).bytes(wire::kIpSrc, 4, address.octets.data());
    return address;
}
