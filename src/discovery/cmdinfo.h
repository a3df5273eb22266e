// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "frame.h"

#include <QByteArray>
#include <QMetaType>
#include <QtGlobal>

#include <cstddef>

// A device's description of itself, the 192-byte body of every reply (frame offset 59). Byte arrays
// hold the wire bytes unchanged; ip_mode is in host order (1: DHCP, anything else: static).
//
//   0 mac (6)              6 ip (4)             10 netmask (4)          14 gateway (4)
//  18 version (7, Latin-1) 25 reserved (3)      28 model_number (32, Latin-1, NULs dropped when shown)
//  60 device_name (64, UTF-8 to the first NUL)  124 ip_mode (4, big-endian on the wire)
// 128 version_extra (32, UTF-8)                 160 user_name (16, UTF-8)   176 user_password (16, UTF-8)
struct cmd_info {
    quint8 mac[6] = {};
    quint8 ip[4] = {};
    quint8 netmask[4] = {};
    quint8 gateway[4] = {};
    char version[7] = {};
    quint8 reserved[3] = {};
    char model_number[32] = {};
    char device_name[64] = {};
    quint32 ip_mode = 0;
    char version_extra[32] = {};
    char user_name[16] = {};
    char user_password[16] = {};
};
Q_DECLARE_METATYPE(cmd_info)

static_assert(sizeof(cmd_info) == wire::kCmdInfoSize, "cmd_info must be the 192-byte record");
static_assert(offsetof(cmd_info, mac) == 0, "cmd_info layout");
static_assert(offsetof(cmd_info, ip) == 6, "cmd_info layout");
static_assert(offsetof(cmd_info, netmask) == 10, "cmd_info layout");
static_assert(offsetof(cmd_info, gateway) == 14, "cmd_info layout");
static_assert(offsetof(cmd_info, version) == 18, "cmd_info layout");
static_assert(offsetof(cmd_info, reserved) == 25, "cmd_info layout");
static_assert(offsetof(cmd_info, model_number) == 28, "cmd_info layout");
static_assert(offsetof(cmd_info, device_name) == 60, "cmd_info layout");
static_assert(offsetof(cmd_info, ip_mode) == 124, "cmd_info layout");
static_assert(offsetof(cmd_info, version_extra) == 128, "cmd_info layout");
static_assert(offsetof(cmd_info, user_name) == 160, "cmd_info layout");
static_assert(offsetof(cmd_info, user_password) == 176, "cmd_info layout");

// Why a captured frame was or was not taken as a device reply.
enum class ReplyCheck { Accepted, TooShort, NotIpv4, IpOptions, BadIpChecksum, NotUdp, WrongPort };

// Checks a captured frame the way the engine does, in this order: fewer than 250 bytes is too
// short; the Ethernet source is then copied to sourceMac whatever follows; EtherType 0x0800, an IPv4
// header of exactly 20 bytes (options would shift every field behind it) whose checksum verifies,
// protocol 17 and UDP destination port 3999 are required. On Accepted, info holds the record from
// offset 59 (at most 192 bytes, missing bytes of a 250-byte reply as 0); otherwise info is untouched.
ReplyCheck checkReply(const QByteArray& frame, cmd_info& info, MacAddress& sourceMac);

// The record from the first 192 bytes of record (ip_mode converted to host order). False, with info
// untouched, when record is shorter.
bool decodeCmdInfo(const QByteArray& record, cmd_info& info);

// The 192-byte wire form of a record (ip_mode big-endian).
QByteArray encodeCmdInfo(const cmd_info& info);

// A whole device reply as a device sends it: Ethernet from deviceMac to dstMac, IPv4 from deviceIp to
// dstIp (ipToInt values) with a valid header checksum, UDP 3999 to 3999, a discovery command header
// and the record at offset 59. length is 250 or 251 for a real reply (250 cuts the record's last
// byte); other lengths of at least 59 cut or zero-pad the record, for frames no device sends.
// Returns an empty array for a length below 59.
QByteArray buildReplyFrame(const cmd_info& info, const MacAddress& deviceMac, const MacAddress& dstMac,
                           quint32 deviceIp, quint32 dstIp, int length = wire::kReplyMax);
