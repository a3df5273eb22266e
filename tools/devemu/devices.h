// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cmdinfo.h"
#include "frame.h"

#include <QByteArray>

#include <chrono>
#include <deque>
#include <optional>
#include <vector>

namespace devemu {

using Clock = std::chrono::steady_clock;

// How the emulated devices behave, apart from what they are.
struct Behaviour {
    int replyLength = wire::kReplyMax;
    std::chrono::milliseconds replyDelay{0};
    std::chrono::milliseconds rebootSilence{3000};
    bool verbose = false;
    bool logRequests = false;
    int answerRequests = 0; // only the first this many discovery requests are answered, 0: all
    bool ignoreCommands = false;
    int pushRate = 0;                     // unasked replies a second, 0: none
    std::chrono::milliseconds pushFor{0}; // 0: for ever
    std::chrono::milliseconds junkEvery{0};
    std::chrono::milliseconds applyDelay{0};  // a set takes effect this long after it arrives
    std::chrono::milliseconds nameFirst{0};   // the name at once, the addresses this long after
    std::chrono::milliseconds revertAfter{0}; // an applied set is undone this long after
    bool twin = false;                        // a twin answers as each MAC with its factory record
    bool restoreRestarts = false;             // a restore goes silent like a reboot first
};

// The replies to one discovery request, to be sent back to back.
struct ReplyBurst {
    qint64 requestMicros = 0; // capture time of the request, microseconds since the epoch
    std::vector<QByteArray> frames;
};

// What handling frames and time produced: event lines to print, then bursts to send.
struct Outcome {
    std::vector<QByteArray> events;
    std::vector<ReplyBurst> bursts;
};

// A request or command frame as the devices read it (addresses in frame order, as ipToInt gives them).
struct Request {
    MacAddress ethDst{};
    MacAddress ethSrc{};
    quint32 srcIp = 0;
    quint32 dstIp = 0;
    quint8 opcode = 0;
    MacAddress target{};
};

// Checks a captured frame the way a device does and reads its header. On failure reason names the
// first field that is wrong, and request holds what could be read (at least the Ethernet source
// when the frame has one).
bool readRequest(const QByteArray& frame, Request& request, const char*& reason);

// The device side of the protocol for a set of emulated devices, without any I/O: frames and time go
// in, events and replies come out. Each device behaves like a box of its own on the segment: it
// takes frames sent to broadcast or to its own MAC, and acts on those whose target_mac names it
// (or, for discovery, every device).
class DeviceSet {
public:
    // `ignoring` (when not empty) tells per device that it takes no command.
    DeviceSet(const std::vector<cmd_info>& factory, const Behaviour& behaviour,
              const std::vector<bool>& ignoring = std::vector<bool>());

    int size() const { return int(m_devices.size()); }

    // Handles one captured frame; captureMicros is its capture time (for burst timing).
    void handleFrame(const QByteArray& frame, qint64 captureMicros, Clock::time_point now, Outcome& out);

    // Ends reboots that are over and answers delayed requests that are due.
    void advance(Clock::time_point now, Outcome& out);

    // When advance has work to do next; empty when nothing is pending.
    std::optional<Clock::time_point> nextDeadline() const;

    // Starts the unasked replies and stranger's frames the behaviour asks for.
    void start(Clock::time_point now);

    // The record a device reports now (for tests).
    const cmd_info& current(int index) const { return m_devices.at(size_t(index)).current; }

private:
    struct Device {
        MacAddress mac{};
        cmd_info factory;
        cmd_info current;
        std::optional<Clock::time_point> silentUntil;
        bool ignoring = false;
    };
    // A change a device makes later: its record becomes `record` at `due`.
    struct Later {
        Clock::time_point due;
        size_t device;
        cmd_info record;
        const char* event; // printed when it happens
    };
    struct Pending {
        Clock::time_point due;
        Request request;
        qint64 captureMicros;
    };

    bool silent(const Device& device, Clock::time_point now) const;
    void pushDue(Clock::time_point now, Outcome& out);
    void junkDue(Clock::time_point now, Outcome& out);
    void answer(const Request& request, qint64 captureMicros, Clock::time_point now, Outcome& out);
    void setConfiguration(Device& device, const QByteArray& frame, const Request& request, Clock::time_point now,
                          Outcome& out);
    void ignore(const Request& request, const char* reason, Outcome& out) const;
    void becomes(size_t device, const cmd_info& record, Clock::time_point due, const char* event);
    void laterDue(Clock::time_point now, Outcome& out);

    std::vector<Device> m_devices;
    Behaviour m_behaviour;
    std::deque<Pending> m_pending;
    std::vector<Later> m_later;
    int m_rebooting = 0;
    long long m_discoverRequests = 0;
    // Where unasked frames go: the last requester, broadcast until there is one.
    MacAddress m_peerMac = wire::kBroadcastMac;
    quint32 m_peerIp = wire::kBroadcastIp;
    std::optional<Clock::time_point> m_pushStart;
    std::optional<Clock::time_point> m_pushEnd;
    qint64 m_pushed = 0;
    size_t m_pushNext = 0;
    std::optional<Clock::time_point> m_nextJunk;
};

} // namespace devemu
