// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devicesettings.h"
#include "frame.h"
#include "requestlog.h"

#include <QMetaType>
#include <QObject>

#include <map>

// What a command asked of a device.
enum class CommandKind { SetConfiguration, Reboot, Restore };

// How a command ended, as the device's own later replies tell it.
enum class CommandResult {
    Applied,      // set: every value sent, in three replies in a row; reboot: silent, then answering again;
                  // restore: changed values soon after it was sent, or silent and answering again
    OtherValues,  // set: at the deadline the device answers with other values than before, not the ones sent
    NotConfirmed, // nothing of the above before the deadline
    WentBack,     // set: the device answered with the values sent, then with other ones again
    Replaced,     // a later command to the same device ended this one
    TwoAnswerers, // the MAC answers with two records in turn: two devices answer as one
    AsBefore,     // restore: the device answered all along with the values it had before
    LeftOut,      // the user left the device's adapter out of discovery: nothing can confirm it now
};

// Where a command came from: the face that sent it ("window", "batch", "cli", "apply") and the batch
// or plan it belongs to (empty for a single command).
struct CommandOrigin {
    QString face;
    QString batch;
};

struct CommandOutcome {
    int id = 0;
    CommandOrigin origin;
    CommandKind kind = CommandKind::SetConfiguration;
    CommandResult result = CommandResult::NotConfirmed;
    MacAddress mac{};
    DeviceSettings before; // what the device reported when the command was sent
    DeviceSettings sent;   // set only: the values sent
    DeviceSettings after;  // what the device reports at the end (the last reply seen)
    int timeoutSeconds = 0;
};
Q_DECLARE_METATYPE(CommandOutcome)

// What one reply of a device says about the time before it.
struct ReplyEvidence {
    qint64 capturedMs = 0;
    // The first reply of the device taken in with this one (replies taken late, in a bunch): the
    // device was silent at most until then.
    qint64 firstCapturedMs = 0;
    // Since when the capture that heard it heard without a gap of the program's own making.
    qint64 coveredSinceMs = 0;
    // The discovery requests sent on that capture; without them no silence can be told.
    const RequestLog* requests = nullptr;
};

// Confirms commands by reading back: each command sent is watched until the device's replies show
// its effect, or until its deadline. Any number may be pending, on many devices; a later command on
// a device ends the earlier one at once. Each ends with exactly one outcome. Fed with every reply of
// a device that has a command pending, with what the reply tells of the time before it, and with the
// time; it keeps no clock of its own.
//
// Only replies captured after the command went out count, whatever order they are taken in. A
// silence (which a reboot, and a restore that restarts, is confirmed by) is observed, never assumed:
// it counts only over a stretch wholly after the send in which the device's capture heard without a
// gap, at least kSilentRequests requests went out on it unanswered, and every reply of the stretch
// was taken in (the first reply after it, however late it was taken, ends it); and the device, back,
// answers the next request as well.
class CommandTracker : public QObject {
    Q_OBJECT

public:
    // A device answers every request, once per request interval.
    static constexpr qint64 kRequestIntervalMs = 1100;
    // A restart hides at least three answers in a row: a reply this long after the one before, with
    // the capture hearing all the while, follows a restart. One or two lost replies are not one.
    static constexpr qint64 kSilenceMs = kRequestIntervalMs * 7 / 2;
    // Requests sent, each successfully, within such a silence.
    static constexpr int kSilentRequests = 3;
    // New values count once three replies in a row carry them, across two request intervals or more.
    static constexpr int kStreakReplies = 3;
    static constexpr qint64 kStreakSpanMs = 2 * kRequestIntervalMs - 200;
    // A restore that does not restart shows its values this soon after it was sent (or after the
    // device answers again); later changes are someone else's.
    static constexpr qint64 kRestorePromptMs = 4 * kRequestIntervalMs;
    // A device answers a request within this (one that answers later is never found): a request that
    // went out this long after the device's last reply and this long before a command says the device
    // was already silent when the command went out.
    static constexpr qint64 kAnswerWithinMs = 500;
    // A device seen silent like a restart this shortly before a command (one that answers only now
    // and then, unasked) may be silent again for no reason: silence after the command proves nothing.
    static constexpr qint64 kSilenceMemoryMs = 30000;

    using QObject::QObject;

    // Says a command is about to go out, before its frame does (so a record of it can be made first);
    // returns the id it keeps when it is tracked. Then either notSent or track follows.
    int announce(CommandKind kind, const MacAddress& mac, const DeviceSettings& before, const DeviceSettings& sent,
                 int timeoutMs, const CommandOrigin& origin = {});
    // The frame of an announced command did not go out: it ends, unsent.
    void notSent(int id);
    // Whoever heard `sending` forbids the frame (its record could not be made first): the sender
    // sends nothing and says why.
    void forbid(int id, const QString& why);
    // Why an announced command may not go out; empty when it may.
    QString forbidden(int id) const;
    // Starts watching a command just sent at nowMs, to a device whose latest reply (before) was
    // captured at lastCapturedMs and whose latest silence like a restart's ended at silenceEndedMs (-1:
    // none); returns its id (`announced`, when it was announced). Earlier commands on the device end
    // as replaced.
    int track(CommandKind kind, const MacAddress& mac, const DeviceSettings& before, const DeviceSettings& sent,
              qint64 nowMs, int timeoutMs, qint64 lastCapturedMs, const CommandOrigin& origin = {}, int announced = 0,
              qint64 silenceEndedMs = -1);

    // A reply of the device with this MAC.
    void onReply(quint64 macKey, const DeviceSettings& reported, const ReplyEvidence& evidence);
    // The MAC answers with two records in turn: its pending commands cannot be confirmed.
    void onTwoAnswerers(quint64 macKey, const DeviceSettings& reported);
    // The device's adapter was left out of discovery: its pending command ends unconfirmed.
    void onLeftOut(quint64 macKey);
    // Ends the commands whose deadline has passed.
    void expire(qint64 nowMs);

    // While capture is stopped no reply can arrive: the time after a command was sent does not count
    // against its deadline.
    void pause(qint64 nowMs);
    void resume(qint64 nowMs);

    bool hasPending() const { return !m_pending.empty(); }
    // True when expire(nowMs) would judge a command (capture is running and a deadline has passed).
    bool anyDue(qint64 nowMs) const;
    // The command with this id as it stands while it is pending (result not yet known).
    bool pendingCommand(int id, CommandOutcome& outcome) const;
    // Any command pending for this device.
    bool watching(quint64 macKey) const;
    int pendingCount() const { return int(m_pending.size()); }

signals:
    // A command is about to go out (announce), or its frame did not (notSent).
    void sending(const CommandOutcome& outcome);
    void unsent(const CommandOutcome& outcome);
    // A command is being watched (its result not yet known): whoever keeps the time should call
    // expire from now on.
    void started(const CommandOutcome& outcome);
    void settled(const CommandOutcome& outcome);

private:
    struct Pending {
        CommandOutcome outcome;
        quint64 key = 0;
        qint64 sentMs = 0;
        qint64 deadline = 0;
        qint64 lastCapturedMs = 0;
        // The device was silent like a restart shortly before the send: its silence proves nothing.
        bool silentOfLate = false;
        int replies = 0;
        // Replies in a row that carry the values sought (set: those sent; restore: one changed record).
        int streak = 0;
        qint64 streakStartMs = 0;
        DeviceSettings streakValues;
        bool silenceSeen = false;
        // The device's first reply after a silence like a restart's, until its next reply (-1: none).
        qint64 backAtMs = -1;
        qint64 promptUntil = 0; // restore: changes after this are not its doing
        bool graceUsed = false;
    };

    // Ends the pending command of this device; `it` is its place in m_pending.
    void finish(std::map<quint64, Pending>::iterator it, CommandResult result);
    // Applies one reply to one pending command; true when it settled it (with `result`).
    bool judge(Pending& p, const DeviceSettings& reported, qint64 capturedMs, bool restarted,
               CommandResult& result) const;
    CommandResult atDeadline(Pending& p) const;

    // One pending command per device (MAC key): a later one replaces it.
    std::map<quint64, Pending> m_pending;
    // Commands announced whose frame is on its way, by id.
    std::map<int, CommandOutcome> m_announced;
    std::map<int, QString> m_forbidden;
    int m_nextId = 1;
    qint64 m_pausedAt = -1;
};
