// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture.h"
#include "commandtracker.h"

#include <QByteArray>
#include <QString>

#include <functional>

class DeviceRegistry;

enum class SendResult { Sent, Refused, Failed };

// Puts the first `length` bytes of a frame on the wire; false when it did not go out.
using FrameInjector = std::function<bool(const CaptureHandle& device, const QByteArray& frame, int length)>;

// Sends one command frame to a device and starts watching for its effect. The frame is retargeted at
// targetIp (an ipToInt value) and its first `length` bytes are injected on the capture; the command
// is then tracked by the registry's command tracker against the device's record as it is now
// (commandId; 0 for a frame nothing confirms). A frame whose target MAC is no single device (a group
// or all-zero MAC), or names no device that answers, is refused before anything else; a capture that
// does not take the frame fails. Either way `error` says why. The caller takes the waiting replies
// in first, so the record is the device's newest. `inject` puts the frame on the wire (null: the
// capture's own send).
SendResult sendCommand(DeviceRegistry& registry, QByteArray& frame, int length, const CaptureHandle& device,
                       quint32 targetIp, QString* error = nullptr, int* commandId = nullptr, int confirmMs = -1,
                       const FrameInjector& inject = nullptr, const CommandOrigin& origin = {});
