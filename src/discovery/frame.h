// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ipv4address.h"
#include "macaddress.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Every frame of the device protocol is one Ethernet II / IPv4 / UDP frame at fixed offsets:
//
//   0  Ethernet destination (6)       6  Ethernet source (6)            12 EtherType 0x0800 (2)
//  14  version/IHL 0x45 (1)          15  type of service 0 (1)          16 IPv4 total length (2)
//  18  identification 0x1000 (2)     20  flags/fragment 0 (2)           22 time to live 128 (1)
//  23  protocol 17 (1)               24  header checksum (2)            26 source IPv4 (4)
//  30  destination IPv4 (4)          34  UDP source port 3999 (2)       36 UDP destination port 3999 (2)
//  38  UDP length (2)                40  UDP checksum, always 0 (2)
//  42  opcode (1)                    43  body_length, little-endian (4)
//  47  target_mac (6)                53  sender_mac (6)                 59 body
//
// 16-bit header fields are big-endian; IPv4 addresses lie in dotted order, first octet lowest.
// Requests and commands are 59 bytes (no body) or 135 bytes (set configuration, 76-byte body);
// device replies are 250 or 251 bytes with the 192-byte device record as body.
namespace wire {

constexpr quint16 kPort = 3999;

constexpr int kShortFrame = 59;
constexpr int kConfigFrame = 135;
constexpr int kReplyMin = 250;
constexpr int kReplyMax = 251;
constexpr int kCmdInfoSize = 192;
constexpr int kConfigBodySize = kConfigFrame - kShortFrame;

constexpr int kEthDst = 0;
constexpr int kEthSrc = 6;
constexpr int kEtherType = 12;
constexpr int kIpHeader = 14;
constexpr int kIpTos = 15;
constexpr int kIpTotalLength = 16;
constexpr int kIpId = 18;
constexpr int kIpFlags = 20;
constexpr int kIpTtl = 22;
constexpr int kIpProtocol = 23;
constexpr int kIpChecksum = 24;
constexpr int kIpSrc = 26;
constexpr int kIpDst = 30;
constexpr int kUdpSrcPort = 34;
constexpr int kUdpDstPort = 36;
constexpr int kUdpLength = 38;
constexpr int kUdpChecksum = 40;
constexpr int kOpcode = 42;
constexpr int kBodyLength = 43;
constexpr int kTargetMac = 47;
constexpr int kSenderMac = 53;
constexpr int kBody = 59;

// Body of the set-configuration command.
constexpr int kNewIp = 59;
constexpr int kNewNetmask = 63;
constexpr int kNewGateway = 67;
constexpr int kNewName = 71;
constexpr int kNewNameSize = 64;

constexpr int kMacSize = 6;
constexpr int kEthHeaderSize = 14;
constexpr int kIpHeaderSize = 20;
constexpr int kUdpHeaderOffset = kEthHeaderSize + kIpHeaderSize;

constexpr quint16 kEtherTypeIpv4 = 0x0800;
constexpr quint8 kIpVersionIhl = 0x45;
constexpr quint16 kIpIdentification = 0x1000;
constexpr quint8 kIpTimeToLive = 128;
constexpr quint8 kIpProtocolUdp = 17;
constexpr quint32 kBroadcastIp = 0xFFFFFFFF;
constexpr MacAddress kBroadcastMac = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

constexpr quint8 kOpSetConfig = 1;
constexpr quint8 kOpReboot = 3;
constexpr quint8 kOpRestore = 4;
constexpr quint8 kOpDiscover = 5;

// The libpcap filter that admits device replies only: UDP to or from port 3999, 250 or 251 bytes.
extern const char kCaptureFilter[];

} // namespace wire

// IPv4 header checksum over the header at headerOffset, whose length is the low nibble of its
// first byte times four; the checksum field must be zero. Returns the value whose big-endian bytes
// are the on-wire checksum. A length nibble of 0 gives 0xFFFF, and so does a header not wholly
// inside the frame (nothing outside the frame is read).
quint16 ipChecksum(const QByteArray& frame, int headerOffset = wire::kIpHeader);

// True when the IPv4 header at headerOffset, checksum field included, sums to all ones: the header
// arrived as its sender wrote it. False for a header not wholly inside the frame.
bool ipHeaderVerifies(const QByteArray& frame, int headerOffset = wire::kIpHeader);

// Points a copy of a request template at a device before sending frameLength bytes of it: IPv4
// total length, checksum zeroed, destination (an ipToInt value), checksum recomputed, UDP length.
// Refuses, leaving the frame untouched, unless frameLength is 59 or 135 and the frame holds it.
bool retarget(QByteArray& frame, int frameLength, quint32 targetIp);

// The 59-byte broadcast discovery request of an adapter, which is also its template for commands.
// adapterIp is the adapter's address as ipToInt gives it.
QByteArray buildDiscoveryRequest(const MacAddress& adapterMac, quint32 adapterIp);

// The IPv4 source address of a request template: the address of the adapter it was built for (the
// address this computer has on the devices' segment). 0.0.0.0 for a frame too short to hold one.
Ipv4Address templateSourceAddress(const QByteArray& tmpl);
