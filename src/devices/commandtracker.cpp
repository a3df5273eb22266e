#include "commandtracker.h"

#include "macindex.h"

int CommandTracker::track(CommandKind kind, const MacAddress& mac, const DeviceSettings& before,
                          const DeviceSettings& sent, qint64 nowMs, int timeoutMs)
{
    Pending pending;
    pending.outcome.id = m_nextId++;
    pending.outcome.kind = kind;
    pending.outcome.mac = mac;
    pending.outcome.before = before;
    pending.outcome.sent = sent;
    pending.outcome.after = before;
    pending.outcome.timeoutSeconds = (timeoutMs + 999) / 1000;
    pending.key = macKey(mac);
    pending.deadline = nowMs + timeoutMs;
    pending.lastReplyAt = nowMs;
    m_pending.push_back(pending);
    return pending.outcome.id;
}

bool CommandTracker::watching(quint64 key) const
{
    for (const Pending& p : m_pending) {
        if (p.key == key)
            return true;
    }
    return false;
}

bool CommandTracker::pendingCommand(int id, CommandOutcome& outcome) const
{
    for (const Pending& p : m_pending) {
        if (p.outcome.id == id) {
            outcome = p.outcome;
            return true;
        }
    }
    return false;
}

void CommandTracker::onReply(quint64 key, const DeviceSettings& reported, qint64 nowMs)
{
    for (size_t i = 0; i < m_pending.size();) {
        Pending& p = m_pending[i];
        if (p.key != key) {
            ++i;
            continue;
        }
        p.outcome.after = reported;
        bool done = false;
        CommandResult result = CommandResult::Applied;
        switch (p.outcome.kind) {
        case CommandKind::SetConfiguration:
            if (reported.sameConfiguration(p.outcome.sent)) {
                done = true;
            } else if (!reported.sameConfiguration(p.outcome.before)) {
                // It took a command, but what it answers with now is not what was sent.
                done = true;
                result = CommandResult::OtherValues;
            }
            break;
        case CommandKind::Reboot:
            // The first reply after a silence longer than a restart can hide.
            done = nowMs - p.lastReplyAt >= kSilenceMs;
            break;
        case CommandKind::Restore:
            done = reported != p.outcome.before;
            break;
        }
        p.lastReplyAt = nowMs;
        if (done) {
            finish(i, result);
            continue; // finish removed it; the next one moved into place i
        }
        ++i;
    }
}

void CommandTracker::pause(qint64 nowMs)
{
    if (m_pausedAt < 0)
        m_pausedAt = nowMs;
}

void CommandTracker::resume(qint64 nowMs)
{
    if (m_pausedAt < 0)
        return;
    const qint64 paused = nowMs - m_pausedAt;
    m_pausedAt = -1;
    for (Pending& p : m_pending) {
        p.deadline += paused;
        p.lastReplyAt += paused;
    }
}

void CommandTracker::expire(qint64 nowMs)
{
    if (m_pausedAt >= 0)
        return;
    for (size_t i = 0; i < m_pending.size();) {
        if (nowMs >= m_pending[i].deadline) {
            finish(i, CommandResult::NotConfirmed);
            continue;
        }
        ++i;
    }
}

void CommandTracker::finish(size_t index, CommandResult result)
{
    CommandOutcome outcome = m_pending[index].outcome;
    outcome.result = result;
    m_pending.erase(m_pending.begin() + std::ptrdiff_t(index));
    emit settled(outcome);
}
