// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandsender.h"

#include "deviceregistry.h"
#include "devicesettings.h"
#include "wirebytes.h"

SendResult sendCommand(DeviceRegistry& registry, QByteArray& frame, int length, const CaptureHandle& device,
                       quint32 targetIp, QString* error, int* commandId, int confirmMs, const FrameInjector& inject,
                       const CommandOrigin& origin)
{
    if (commandId)
        *commandId = 0;
    const WireReader in(frame);
    MacAddress target{};
    quint8 opcode = 0;
    if (!in.bytes(wire::kTargetMac, wire::kMacSize, target.data()) || !in.u8(wire::kOpcode, opcode)) {
        if (error)
            *error = QStringLiteral("the frame is too short to be a command");
        return SendResult::Refused;
    }
    // A last guard: a group or empty target would reach every device that honours it.
    if (!isUnicastMac(target)) {
        if (error)
            *error = QStringLiteral("the target MAC %1 names no single device; nothing sent").arg(macText(target));
        return SendResult::Refused;
    }
    // What the device answers with before the command is what a change is measured against: a device
    // that is not answering has nothing to measure against, and is not sent to.
    const device_entry* entry = registry.find(target);
    if (!entry) {
        if (error)
            *error = QStringLiteral("%1 is not answering; nothing sent").arg(macText(target));
        return SendResult::Refused;
    }
    if (!retarget(frame, length, targetIp)) {
        if (error)
            *error = QStringLiteral("the frame cannot be addressed");
        return SendResult::Refused;
    }
    const DeviceSettings before = settingsOf(entry->info);
    const qint64 lastCapturedMs = entry->capturedMs;
    const qint64 silenceEndedMs = entry->silenceEndedMs;
    DeviceSettings sent;
    CommandKind kind = CommandKind::SetConfiguration;
    bool known = true;
    if (opcode == wire::kOpSetConfig && settingsOfSetFrame(frame, sent)) {
        sent.dhcp = before.dhcp;
    } else if (opcode == wire::kOpReboot) {
        kind = CommandKind::Reboot;
    } else if (opcode == wire::kOpRestore) {
        kind = CommandKind::Restore;
    } else {
        known = false; // sent, but nothing this system knows how to confirm
    }
    if (confirmMs < 0)
        confirmMs =
            kind == CommandKind::SetConfiguration ? DeviceRegistry::kConfirmMs : DeviceRegistry::kRebootConfirmMs;
    // Said before the frame goes: whoever keeps a record of commands makes it first.
    const int announced = known ? registry.commands().announce(kind, target, before, sent, confirmMs, origin) : 0;
    const QString forbidden = registry.commands().forbidden(announced);
    if (!forbidden.isEmpty()) {
        registry.commands().notSent(announced);
        if (error)
            *error = forbidden;
        return SendResult::Refused;
    }
    const bool injected = inject ? inject(device, frame, length) : device && device->send(frame, length);
    if (!injected) {
        registry.commands().notSent(announced);
        // The adapter left out before the frame could go: nothing went out, by the user's choice.
        if (device && device->isLeftOut()) {
            if (error)
                *error =
                    QStringLiteral("%1 answers on an adapter left out of discovery; nothing sent").arg(macText(target));
            return SendResult::Refused;
        }
        if (error)
            *error = QStringLiteral("the capture did not take the frame");
        return SendResult::Failed;
    }
    if (!known)
        return SendResult::Sent;
    const int id = registry.commands().track(kind, target, before, sent, registry.now(), confirmMs, lastCapturedMs,
                                             origin, announced, silenceEndedMs);
    if (commandId)
        *commandId = id;
    return SendResult::Sent;
}
