#pragma once

#include "devicesettings.h"
#include "frame.h"

#include <QMetaType>
#include <QObject>

#include <vector>

// What a command asked of a device.
enum class CommandKind { SetConfiguration, Reboot, Restore };

// How a command ended, as the device's own later replies tell it.
enum class CommandResult {
    Applied,      // set: a reply carries every value sent; reboot: silent, then answering again;
                  // restore: answering with changed values
    OtherValues,  // set: the device changed its values, but not to the ones sent
    NotConfirmed, // nothing of the above before the deadline
};

struct CommandOutcome {
    int id = 0;
    CommandKind kind = CommandKind::SetConfiguration;
    CommandResult result = CommandResult::NotConfirmed;
    MacAddress mac{};
    DeviceSettings before; // what the device reported when the command was sent
    DeviceSettings sent;   // set only: the values sent
    DeviceSettings after;  // what the device reports at the end (the last reply seen)
    int timeoutSeconds = 0;
};
Q_DECLARE_METATYPE(CommandOutcome)

// Confirms commands by reading back: each command sent is watched until the device's replies show
// its effect, or until its deadline. Any number may be pending, on one device or on many; each ends
// with exactly one outcome. Fed with every reply of a device that has a command pending and with
// the time; it keeps no clock of its own.
class CommandTracker : public QObject {
    Q_OBJECT

public:
    // A device that has not answered for this long has gone silent (a reboot); more than two
    // request intervals, so one lost reply is not taken for a restart.
    static constexpr qint64 kSilenceMs = 2500;

    using QObject::QObject;

    // Starts watching a command just sent; returns its id.
    int track(CommandKind kind, const MacAddress& mac, const DeviceSettings& before, const DeviceSettings& sent,
              qint64 nowMs, int timeoutMs);

    // A reply of the device with this MAC, processed at nowMs.
    void onReply(quint64 macKey, const DeviceSettings& reported, qint64 nowMs);
    // Ends the commands whose deadline has passed.
    void expire(qint64 nowMs);

    // While capture is stopped no reply can arrive: the time does not count against a command's
    // deadline, nor as a device's silence.
    void pause(qint64 nowMs);
    void resume(qint64 nowMs);

    bool hasPending() const { return !m_pending.empty(); }
    // The command with this id as it stands while it is pending (result not yet known).
    bool pendingCommand(int id, CommandOutcome& outcome) const;
    // Any command pending for this device.
    bool watching(quint64 macKey) const;
    int pendingCount() const { return int(m_pending.size()); }

signals:
    void settled(const CommandOutcome& outcome);

private:
    struct Pending {
        CommandOutcome outcome;
        quint64 key = 0;
        qint64 deadline = 0;
        qint64 lastReplyAt = 0;
    };

    void finish(size_t index, CommandResult result);

    std::vector<Pending> m_pending;
    int m_nextId = 1;
    qint64 m_pausedAt = -1;
};
