// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices.h"

#include "jsonline.h"
#include "wirebytes.h"

#include <algorithm>
#include <cstring>

namespace devemu {

namespace {

// Frames shorter than 60 bytes are padded to the Ethernet minimum on a real wire.
constexpr int kEthernetMinimum = 60;

QString ipText(quint32 frameOrder)
{
    return Ipv4Address::fromFrameOrder(frameOrder).toString();
}

// Taking the array by reference makes the compiler reject a pointer or an array that does not hold
// exactly four octets.
quint32 frameOrder(const quint8 (&octets)[4])
{
    return Ipv4Address::fromBytes(octets).frameOrder();
}

MacAddress macOf(const cmd_info& info)
{
    return macFromBytes(info.mac);
}

// The whole frame length a command of this opcode has; 0 for opcodes no device knows.
int frameLengthOf(quint8 opcode)
{
    switch (opcode) {
    case wire::kOpSetConfig:
        return wire::kConfigFrame;
    case wire::kOpReboot:
    case wire::kOpRestore:
    case wire::kOpDiscover:
        return wire::kShortFrame;
    default:
        return 0;
    }
}

} // namespace

// Checks from the outermost header inwards and stops at the first mismatch, naming it in reason,
// which points to a string literal. The caller's request changes at two points: once both MAC
// addresses are known, and again when the whole frame has passed.
bool readRequest(const QByteArray& frame, Request& request, const char*& reason)
{
    const WireReader in(frame);
    Request read;
    if (!in.bytes(wire::kEthDst, wire::kMacSize, read.ethDst.data()) ||
        !in.bytes(wire::kEthSrc, wire::kMacSize, read.ethSrc.data())) {
        reason = "too_short";
        return false;
    }
    // Hands over the addresses early so that handleFrame can name the sender of a frame rejected
    // further down.
    request = read;
    // With a whole short frame present, the header reads that follow do not check their results.
    if (!in.has(0, wire::kShortFrame)) {
        reason = "too_short";
        return false;
    }
    quint16 etherType = 0;
    quint8 versionIhl = 0;
    quint8 protocol = 0;
    quint16 dstPort = 0;
    in.u16be(wire::kEtherType, etherType);
    in.u8(wire::kIpHeader, versionIhl);
    in.u8(wire::kIpProtocol, protocol);
    in.u16be(wire::kUdpDstPort, dstPort);
    if (etherType != wire::kEtherTypeIpv4) {
        reason = "ethertype";
        return false;
    }
    // Every offset below assumes a 20-byte IPv4 header.
    if (versionIhl != wire::kIpVersionIhl) {
        reason = "ip_header";
        return false;
    }
    if (protocol != wire::kIpProtocolUdp) {
        reason = "protocol";
        return false;
    }
    if (dstPort != wire::kPort) {
        reason = "port";
        return false;
    }
    in.u8(wire::kOpcode, read.opcode);
    // The opcode is looked up before any length check because it decides which length is right.
    const int length = frameLengthOf(read.opcode);
    if (length == 0) {
        reason = "opcode";
        return false;
    }
    // The IPv4 length tells the real frame length; a short frame may carry Ethernet padding.
    quint16 ipLength = 0;
    quint16 udpLength = 0;
    quint32 bodyLength = 0;
    in.u16be(wire::kIpTotalLength, ipLength);
    in.u16be(wire::kUdpLength, udpLength);
    in.u32le(wire::kBodyLength, bodyLength);
    // The IPv4 length leaves out the Ethernet header: a 59-byte request must say 59 - 14 = 45.
    if (ipLength != length - wire::kEthHeaderSize) {
        reason = "ip_length";
        return false;
    }
    // A 59-byte command may arrive as 59 or 60 bytes, since max(59, 60) is 60. A 135-byte
    // configuration must match exactly.
    if (frame.size() < length || frame.size() > std::max(length, kEthernetMinimum)) {
        reason = "frame_length";
        return false;
    }
    if (udpLength != length - wire::kUdpHeaderOffset) {
        reason = "udp_length";
        return false;
    }
    quint16 checksum = 0;
    in.u16be(wire::kIpChecksum, checksum);
    // Works on a copy, because the checksum is computed with its own field set to zero and the
    // caller's frame must stay as it is.
    QByteArray header = frame.left(wire::kUdpHeaderOffset);
    WireWriter(header).u16be(wire::kIpChecksum, 0);
    if (ipChecksum(header) != checksum) {
        reason = "ip_checksum";
        return false;
    }
    if (bodyLength != quint32(length - wire::kBody)) {
        reason = "body_length";
        return false;
    }
    // Both addresses keep the form that ipText and buildReplyFrame are given elsewhere, so they
    // can be passed on without conversion.
    in.u32le(wire::kIpSrc, read.srcIp);
    in.u32le(wire::kIpDst, read.dstIp);
    in.bytes(wire::kTargetMac, wire::kMacSize, read.target.data());
    request = read;
    return true;
}

// Each device starts with two copies of its factory record, one that commands change and one that
// a restore goes back to. ignoring may be shorter than factory: with three devices and a single
// true, just the first one ignores commands.
DeviceSet::DeviceSet(const std::vector<cmd_info>& factory, const Behaviour& behaviour,
                     const std::vector<bool>& ignoring)
    : m_behaviour(behaviour)
{
    m_devices.reserve(factory.size());
    for (size_t i = 0; i < factory.size(); ++i)
        m_devices.push_back(
            Device{macOf(factory[i]), factory[i], factory[i], std::nullopt, i < ignoring.size() && ignoring[i]});
}

// Queues a whole record to replace the device's current one at due. The event pointer is kept
// until then and also compared in laterDue, so callers pass string literals.
void DeviceSet::becomes(size_t device, const cmd_info& record, Clock::time_point due, const char* event)
{
    m_later.push_back(Later{due, device, record, event});
}

// Applies the changes that are due, in the order they were queued. Due times are not sorted, so
// the whole list is walked, and the index stays put after an erase because the next entry has
// moved into that place.
void DeviceSet::laterDue(Clock::time_point now, Outcome& out)
{
    for (size_t i = 0; i < m_later.size();) {
        if (now < m_later[i].due) {
            ++i;
            continue;
        }
        // Copied, because the erase below and a possible becomes() at the end both change m_later.
        const Later later = m_later[i];
        m_later.erase(m_later.begin() + std::ptrdiff_t(i));
        Device& device = m_devices[later.device];
        // Taken before the overwrite, as this is the record a revert returns to.
        const cmd_info before = device.current;
        device.current = later.record;
        out.events.push_back(JsonLine(later.event)
                                 .add("mac", macText(device.mac))
                                 .add("ip", dottedText(device.current.ip))
                                 .add("name", QString::fromUtf8(device.current.device_name,
                                                                int(qstrnlen(device.current.device_name,
                                                                             sizeof device.current.device_name))))
                                 .text());
        // A set that took effect late may still be undone later.
        if (std::strcmp(later.event, "applied") == 0 && m_behaviour.revertAfter.count() > 0)
            becomes(later.device, before, now + m_behaviour.revertAfter, "reverted");
    }
}

// Compares times instead of trusting the flag alone, so a device hears frames again from the
// deadline on, even before advance() has reported it online.
bool DeviceSet::silent(const Device& device, Clock::time_point now) const
{
    return device.silentUntil && now < *device.silentUntil;
}

// Turns one captured frame into events and reply bursts in out. Discovery goes to answer(),
// directly or through the delay queue; the other opcodes must name one device that is reachable,
// not rebooting and not told to ignore commands, and are checked in that order.
void DeviceSet::handleFrame(const QByteArray& frame, qint64 captureMicros, Clock::time_point now, Outcome& out)
{
    Request request;
    const char* reason = "";
    if (!readRequest(frame, request, reason)) {
        out.events.push_back(JsonLine("rejected")
                                 .add("reason", QString::fromLatin1(reason))
                                 .add("from", macText(request.ethSrc))
                                 .text());
        return;
    }

    if (request.opcode == wire::kOpDiscover) {
        // Remembered even if this request gets no answer, because pushed replies and junk frames
        // are addressed to the latest discoverer.
        m_peerMac = request.ethSrc;
        m_peerIp = request.srcIp;
        if (m_behaviour.logRequests)
            out.events.push_back(
                JsonLine("discover").add("from", macText(request.ethSrc)).add("from_ip", ipText(request.srcIp)).text());
        // Zero means no limit, and then the counter is not touched. With a limit of 2, the third
        // request counts to 3 and gets no answer.
        if (m_behaviour.answerRequests > 0 && ++m_discoverRequests > m_behaviour.answerRequests)
            return;
        // The delay is the same for each request, so the queue stays ordered by due time and
        // advance() need only look at its front. The capture time travels along, so the burst
        // still refers to the original request.
        if (m_behaviour.replyDelay.count() > 0)
            m_pending.push_back(Pending{now + m_behaviour.replyDelay, request, captureMicros});
        else
            answer(request, captureMicros, now, out);
        return;
    }

    // A command names exactly one device, which must also be able to hear the frame.
    const auto it =
        std::find_if(m_devices.begin(), m_devices.end(), [&](const Device& d) { return d.mac == request.target; });
    // The Ethernet destination must be the device's own MAC or broadcast; a matching target in the
    // payload alone is not enough.
    if (it == m_devices.end() || (request.ethDst != it->mac && request.ethDst != wire::kBroadcastMac)) {
        ignore(request, "not_ours", out);
        return;
    }
    Device& device = *it;
    if (silent(device, now)) {
        ignore(request, "rebooting", out);
        return;
    }
    if (m_behaviour.ignoreCommands || device.ignoring) {
        // Told so on the command line: always reported, whatever the verbosity.
        out.events.push_back(JsonLine("ignored")
                                 .add("reason", QStringLiteral("told_to_ignore"))
                                 .add("opcode", request.opcode)
                                 .add("target", macText(request.target))
                                 .add("from", macText(request.ethSrc))
                                 .text());
        return;
    }
    switch (request.opcode) {
    case wire::kOpSetConfig:
        setConfiguration(device, frame, request, now, out);
        break;
    case wire::kOpReboot:
        // A reboot whose silence is over but not yet reported is still counted once.
        if (!device.silentUntil)
            ++m_rebooting;
        // m_rebooting counts the devices whose silentUntil is set, and advance() takes one off
        // when it clears the field. Any new place that sets silentUntil must keep the two in step.
        device.silentUntil = now + m_behaviour.rebootSilence;
        out.events.push_back(
            JsonLine("reboot").add("mac", macText(device.mac)).add("ip_dst", ipText(request.dstIp)).text());
        break;
    case wire::kOpRestore:
        // The factory record, addresses included, is back at once; the restart below is optional
        // and adds just the silence.
        device.current = device.factory;
        if (m_behaviour.restoreRestarts) {
            if (!device.silentUntil)
                ++m_rebooting;
            device.silentUntil = now + m_behaviour.rebootSilence;
        }
        out.events.push_back(
            JsonLine("restore").add("mac", macText(device.mac)).add("ip_dst", ipText(request.dstIp)).text());
        break;
    // Not reached for accepted frames: discovery returned earlier, and readRequest rejects opcodes
    // without a known length.
    default:
        break;
    }
}

// Builds the new record and applies it in one of three ways: later as a whole, name first and
// addresses later, or at once. The "set" event is written immediately with the requested values in
// each case, so it reports what was asked for, while "applied" marks when a delayed change takes
// effect.
void DeviceSet::setConfiguration(Device& device, const QByteArray& frame, const Request& request, Clock::time_point now,
                                 Outcome& out)
{
    // Body: new_ip (4) new_netmask (4) new_gateway (4) new_name (64, UTF-8, NUL-terminated unless full).
    const WireReader in(frame);
    const cmd_info before = device.current;
    // Starts from the current record so that fields the command does not carry keep their values.
    cmd_info info = device.current;
    char name[wire::kNewNameSize] = {};
    if (!in.bytes(wire::kNewIp, 4, info.ip) || !in.bytes(wire::kNewNetmask, 4, info.netmask) ||
        !in.bytes(wire::kNewGateway, 4, info.gateway) || !in.bytes(wire::kNewName, wire::kNewNameSize, name))
        return; // readRequest guarantees the whole body; nothing half-applied can happen here
    // A name without a NUL uses all kNewNameSize bytes, since std::find then returns the end.
    const int nameLength = int(std::find(name, name + wire::kNewNameSize, '\0') - name);
    // Clears the remains of a longer old name. The copy below relies on device_name holding at
    // least kNewNameSize bytes.
    std::memset(info.device_name, 0, sizeof info.device_name);
    std::memcpy(info.device_name, name, size_t(nameLength));
    // device must be an element of m_devices, because its index is worked out from its address.
    const size_t index = size_t(&device - m_devices.data());
    // applyDelay wins when nameFirst is set as well. In both delayed modes the revert timer is
    // started by laterDue, once the change has been applied.
    if (m_behaviour.applyDelay.count() > 0) {
        becomes(index, info, now + m_behaviour.applyDelay, "applied");
    } else if (m_behaviour.nameFirst.count() > 0) {
        // The name now, the addresses a moment later.
        std::memcpy(device.current.device_name, info.device_name, sizeof info.device_name);
        becomes(index, info, now + m_behaviour.nameFirst, "applied");
    } else {
        device.current = info;
        if (m_behaviour.revertAfter.count() > 0)
            becomes(index, before, now + m_behaviour.revertAfter, "reverted");
    }
    out.events.push_back(JsonLine("set")
                             .add("mac", macText(device.mac))
                             .add("ip", dottedText(info.ip))
                             .add("netmask", dottedText(info.netmask))
                             .add("gateway", dottedText(info.gateway))
                             .add("name", QString::fromUtf8(name, nameLength))
                             .add("name_hex", QString::fromLatin1(QByteArray(name, nameLength).toHex()))
                             .add("ip_dst", ipText(request.dstIp))
                             .text());
}

// Collects the replies to one discovery into a single burst. It can run long after the request
// arrived, so records and silence are judged at now.
void DeviceSet::answer(const Request& request, qint64 captureMicros, Clock::time_point now, Outcome& out)
{
    // The target in the payload and the Ethernet destination filter separately. A request for
    // everyone, sent to one device's MAC, is answered by that device alone.
    const bool everyone = request.target == wire::kBroadcastMac;
    const bool broadcast = request.ethDst == wire::kBroadcastMac;
    ReplyBurst burst;
    burst.requestMicros = captureMicros;
    for (const Device& device : m_devices) {
        if (!broadcast && request.ethDst != device.mac)
            continue;
        if (!everyone && request.target != device.mac)
            continue;
        if (silent(device, now))
            continue;
        burst.frames.push_back(buildReplyFrame(device.current, device.mac, request.ethSrc,
                                               frameOrder(device.current.ip), request.srcIp, m_behaviour.replyLength));
        // The twin answers the same request as the same MAC, as it always was.
        if (m_behaviour.twin)
            burst.frames.push_back(buildReplyFrame(device.factory, device.mac, request.ethSrc,
                                                   frameOrder(device.factory.ip), request.srcIp,
                                                   m_behaviour.replyLength));
    }
    // Also the outcome when the matching devices are all rebooting; an empty burst is never
    // queued.
    if (burst.frames.empty())
        ignore(request, "no_device", out);
    else
        out.bursts.push_back(std::move(burst));
}

void DeviceSet::ignore(const Request& request, const char* reason, Outcome& out) const
{
    if (!m_behaviour.verbose)
        return;
    out.events.push_back(JsonLine("ignored")
                             .add("reason", QString::fromLatin1(reason))
                             .add("opcode", request.opcode)
                             .add("target", macText(request.target))
                             .add("from", macText(request.ethSrc))
                             .text());
}

// Does all the work that has fallen due. Delayed answers go out before laterDue, so an answer due
// at the same moment as a change still shows the old record, while pushed replies already show the
// new one.
void DeviceSet::advance(Clock::time_point now, Outcome& out)
{
    // The counter spares the walk over the devices while none is rebooting.
    if (m_rebooting > 0) {
        for (Device& device : m_devices) {
            if (device.silentUntil && now >= *device.silentUntil) {
                device.silentUntil.reset();
                --m_rebooting;
                out.events.push_back(JsonLine("online").add("mac", macText(device.mac)).text());
            }
        }
    }
    while (!m_pending.empty() && now >= m_pending.front().due) {
        // Copied before the pop, which destroys the queue entry.
        const Pending pending = m_pending.front();
        m_pending.pop_front();
        answer(pending.request, pending.captureMicros, now, out);
    }
    laterDue(now, out);
    pushDue(now, out);
    junkDue(now, out);
}

// Arms the timers for pushed replies and junk frames. Without devices pushing stays off, as
// pushDue takes a remainder by the number of devices.
void DeviceSet::start(Clock::time_point now)
{
    if (m_behaviour.pushRate > 0 && !m_devices.empty()) {
        m_pushStart = now;
        // With pushFor at zero no end is set and pushing goes on without limit.
        if (m_behaviour.pushFor.count() > 0)
            m_pushEnd = now + m_behaviour.pushFor;
    }
    if (m_behaviour.junkEvery.count() > 0)
        m_nextJunk = now + m_behaviour.junkEvery;
}

// Works out how many replies should have gone out since the start and sends what is missing, so
// late calls catch up. At 1000 per second, 2500 microseconds make 2 replies due; a backlog goes
// out at most 1000 / 200 = 5 at a time.
void DeviceSet::pushDue(Clock::time_point now, Outcome& out)
{
    if (!m_pushStart)
        return;
    // Stopping the clock at the end time fixes the total, so the backlog can be worked off
    // afterwards.
    const Clock::time_point until = m_pushEnd ? std::min(now, *m_pushEnd) : now;
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(until - *m_pushStart).count();
    const qint64 due = qint64(elapsed) * m_behaviour.pushRate / 1000000;
    // At most a few milliseconds' worth at once, so signals and requests are still heard.
    const qint64 count = std::min<qint64>(due - m_pushed, std::max(1, m_behaviour.pushRate / 200));
    if (count > 0) {
        ReplyBurst burst;
        burst.requestMicros = 0;
        for (qint64 i = 0; i < count; ++i) {
            const Device& device = m_devices[m_pushNext];
            m_pushNext = (m_pushNext + 1) % m_devices.size();
            // A silent device still uses up its turn and is counted in m_pushed, so the others do
            // not send more to make up for it.
            if (silent(device, now))
                continue;
            burst.frames.push_back(buildReplyFrame(device.current, device.mac, m_peerMac, frameOrder(device.current.ip),
                                                   m_peerIp, m_behaviour.replyLength));
        }
        m_pushed += count;
        if (!burst.frames.empty())
            out.bursts.push_back(std::move(burst));
    }
    // Past the end time, the event waits until the backlog is gone. Clearing m_pushStart then
    // turns pushing off.
    if (m_pushEnd && now >= *m_pushEnd && m_pushed >= due) {
        m_pushStart.reset();
        out.events.push_back(JsonLine("pushed").add("replies", m_pushed).text());
    }
}

void DeviceSet::junkDue(Clock::time_point now, Outcome& out)
{
    if (!m_nextJunk || now < *m_nextJunk)
        return;
    // Counted from now, not from the missed deadline, so a late call sends one frame and not a
    // series.
    m_nextJunk = now + m_behaviour.junkEvery;
    // A stranger (not one of the devices) sending a reply-sized frame to another port.
    cmd_info info{};
    const MacAddress stranger{0x02, 0x00, 0x5E, 0x0E, 0x0E, 0x0E};
    std::copy(stranger.begin(), stranger.end(), info.mac);
    QByteArray frame = buildReplyFrame(info, stranger, m_peerMac, 0, m_peerIp, wire::kReplyMax);
    // The IPv4 header checksum does not cover the UDP ports, so it still holds after this change.
    WireWriter(frame).u16be(wire::kUdpDstPort, 4000);
    ReplyBurst burst;
    burst.frames.push_back(frame);
    out.bursts.push_back(std::move(burst));
}

// Gives the earliest moment at which advance() has work, or nothing if none is planned. The time
// may already have passed, for example during a push backlog, and then advance() is due at once.
std::optional<Clock::time_point> DeviceSet::nextDeadline() const
{
    std::optional<Clock::time_point> next;
    if (m_pushStart) {
        // The next unasked reply is due within a millisecond at any useful rate.
        const qint64 nextIndex = m_pushed + 1;
        // With 1000 per second and 2 replies sent, the third is due 3000 microseconds after the
        // start. pushRate is above zero whenever m_pushStart is set, as start() checks it.
        next = *m_pushStart + std::chrono::microseconds(nextIndex * 1000000 / m_behaviour.pushRate);
    }
    if (m_nextJunk && (!next || *m_nextJunk < *next))
        next = m_nextJunk;
    // The front is the earliest entry, so the rest of the queue need not be searched.
    if (!m_pending.empty() && (!next || m_pending.front().due < *next))
        next = m_pending.front().due;
    if (m_rebooting > 0) {
        for (const Device& device : m_devices) {
            if (device.silentUntil && (!next || *device.silentUntil < *next))
                next = device.silentUntil;
        }
    }
    // Delays of different kinds mix in this list, so unlike m_pending it has to be searched in
    // full.
    for (const Later& later : m_later) {
        if (!next || later.due < *next)
            next = later.due;
    }
    return next;
}

} // namespace devemu
