// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

struct pcap;

namespace devemu {

// A frame as captured, with its capture time in microseconds since the epoch.
struct CapturedFrame {
    QByteArray bytes;
    qint64 micros = 0;
};

// The emulator's one live capture: promiscuous (device MACs are not the interface's own), incoming
// frames only (never its own replies), non-blocking behind a descriptor for poll(). All libpcap use
// of the emulator stays in this class.
class DeviceLink {
public:
    DeviceLink() = default;
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // Opens and filters the capture; false with a message when any step fails.
    bool open(const QString& interfaceName, const char* filter, QString& error);

    // The descriptor that becomes readable when frames wait; -1 before open.
    int descriptor() const { return m_fd; }

    // Appends every frame that waits now, without blocking; false with a message on a capture failure.
    bool readPending(std::vector<CapturedFrame>& frames, QString& error);

    // Injects one frame, retrying briefly while the kernel has no buffer space.
    bool send(const QByteArray& frame, QString& error);

    void close();

private:
    pcap* m_handle = nullptr;
    int m_fd = -1;
};

} // namespace devemu
