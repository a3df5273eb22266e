// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandtracker.h"

#include "macindex.h"

#include <algorithm>
#include <vector>

namespace {

// A DHCP device that keeps its mode and name and moves only in its addresses renewed its lease.
bool renewedLease(const DeviceSettings& before, const DeviceSettings& now)
{
    return before.dhcp && now.dhcp && before.nameBytes == now.nameBytes;
}

} // namespace

int CommandTracker::announce(CommandKind kind, const MacAddress& mac, const DeviceSettings& before,
                             const DeviceSettings& sent, int timeoutMs, const CommandOrigin& origin)
{
    CommandOutcome outcome;
    outcome.id = m_nextId++;
    outcome.origin = origin;
    outcome.kind = kind;
    outcome.mac = mac;
    outcome.before = before;
    outcome.sent = sent;
    outcome.after = before;
    outcome.timeoutSeconds = (timeoutMs + 999) / 1000;
    m_announced[outcome.id] = outcome;
    emit sending(outcome);
    return outcome.id;
}

void CommandTracker::forbid(int id, const QString& why)
{
    if (m_announced.count(id))
        m_forbidden[id] = why;
}

QString CommandTracker::forbidden(int id) const
{
    const auto it = m_forbidden.find(id);
    return it != m_forbidden.end() ? it->second : QString();
}

void CommandTracker::notSent(int id)
{
    m_forbidden.erase(id);
    const auto it = m_announced.find(id);
    if (it == m_announced.end())
        return;
    const CommandOutcome outcome = it->second;
    m_announced.erase(it);
    emit unsent(outcome);
}

int CommandTracker::track(CommandKind kind, const MacAddress& mac, const DeviceSettings& before,
                          const DeviceSettings& sent, qint64 nowMs, int timeoutMs, qint64 lastCapturedMs,
                          const CommandOrigin& origin, int announced, qint64 silenceEndedMs)
{
    m_announced.erase(announced);
    m_forbidden.erase(announced);
    const quint64 key = macKey(mac);
    // One device, one command: a later one ends the earlier at once.
    const auto earlier = m_pending.find(key);
    if (earlier != m_pending.end())
        finish(earlier, CommandResult::Replaced);
    Pending pending;
    pending.outcome.id = announced > 0 ? announced : m_nextId++;
    pending.outcome.origin = origin;
    pending.outcome.kind = kind;
    pending.outcome.mac = mac;
    pending.outcome.before = before;
    pending.outcome.sent = sent;
    pending.outcome.after = before;
    pending.outcome.timeoutSeconds = (timeoutMs + 999) / 1000;
    pending.key = key;
    pending.sentMs = nowMs;
    pending.deadline = nowMs + timeoutMs;
    pending.lastCapturedMs = lastCapturedMs;
    pending.silentOfLate = silenceEndedMs >= 0 && nowMs - silenceEndedMs < kSilenceMemoryMs;
    pending.promptUntil = nowMs + kRestorePromptMs;
    m_pending.emplace(key, pending);
    emit started(pending.outcome);
    return pending.outcome.id;
}

bool CommandTracker::watching(quint64 key) const
{
    return m_pending.count(key) != 0;
}

bool CommandTracker::pendingCommand(int id, CommandOutcome& outcome) const
{
    for (const auto& entry : m_pending) {
        if (entry.second.outcome.id == id) {
            outcome = entry.second.outcome;
            return true;
        }
    }
    return false;
}

bool CommandTracker::judge(Pending& p, const DeviceSettings& reported, qint64 capturedMs, bool restarted,
                           CommandResult& result) const
{
    auto extendStreak = [&](const DeviceSettings& values) {
        if (p.streak == 0 || values != p.streakValues) {
            p.streak = 0;
            p.streakStartMs = capturedMs;
            p.streakValues = values;
        }
        ++p.streak;
        return p.streak >= kStreakReplies && capturedMs - p.streakStartMs >= kStreakSpanMs;
    };
    switch (p.outcome.kind) {
    case CommandKind::SetConfiguration:
        if (reported.sameConfiguration(p.outcome.sent)) {
            result = CommandResult::Applied;
            return extendStreak(reported);
        }
        if (p.streak > 0) {
            // It took the values sent, and now answers with others again.
            result = CommandResult::WentBack;
            return true;
        }
        return false;
    case CommandKind::Reboot:
        result = CommandResult::Applied;
        return restarted;
    case CommandKind::Restore:
        result = CommandResult::Applied;
        if (restarted)
            return true;
        if (reported == p.outcome.before || renewedLease(p.outcome.before, reported)) {
            p.streak = 0;
            return false;
        }
        // A change counts only when it begins soon after the command; later ones are someone else's.
        if ((p.streak == 0 || reported != p.streakValues) && capturedMs > p.promptUntil) {
            p.streak = 0;
            return false;
        }
        return extendStreak(reported);
    }
    return false;
}

void CommandTracker::onReply(quint64 key, const DeviceSettings& reported, const ReplyEvidence& evidence)
{
    const auto it = m_pending.find(key);
    if (it == m_pending.end())
        return;
    Pending& p = it->second;
    const qint64 capturedMs = evidence.capturedMs;
    // A reply captured before the command went out, however late it is taken in, tells nothing of
    // the command's effect: only what the device had before it, when it is newer than what was known.
    if (capturedMs < p.sentMs) {
        if (capturedMs >= p.lastCapturedMs) {
            p.outcome.before = reported;
            p.outcome.after = reported;
            p.lastCapturedMs = capturedMs;
        }
        return;
    }
    p.outcome.after = reported;
    ++p.replies;
    // Silence counts only after the command went out (a device silent before it proves nothing of a
    // restart), where the capture heard all along (a gap of the program's own making, such as capture
    // stopped, an adapter lost, failing reads or the program itself standing still, says nothing about
    // the device), up to the first reply taken in, and over requests that went out meanwhile.
    const qint64 silentFrom = std::max(p.lastCapturedMs, p.sentMs);
    const qint64 silentUntil = std::min(evidence.firstCapturedMs, capturedMs);
    // Nor does the part after the send of a silence that began before it: the device had not answered
    // a request that went out long enough before the send to have been answered. (A request is noted
    // once it has gone out, which can be after its answer was captured: only one sent well after the
    // last reply is one the device left unanswered.)
    const bool silentAtSend = p.silentOfLate || (p.lastCapturedMs < p.sentMs && evidence.requests &&
                                                 evidence.requests->countBetween(p.lastCapturedMs + kAnswerWithinMs,
                                                                                 p.sentMs - kAnswerWithinMs) > 0);
    const bool silentAndBack = !silentAtSend && evidence.coveredSinceMs <= silentFrom &&
                               silentUntil - silentFrom >= kSilenceMs && evidence.requests &&
                               evidence.requests->countBetween(silentFrom, silentUntil) >= kSilentRequests;
    // A restart ends in answers: the device back after its silence must also answer the next request.
    // One that speaks only now and then, unasked, falls silent again and has shown no restart.
    bool restarted = false;
    if (p.backAtMs >= 0 && capturedMs > p.backAtMs) {
        restarted = evidence.coveredSinceMs <= p.backAtMs && evidence.requests &&
                    evidence.requests->countBetween(p.backAtMs + kAnswerWithinMs, capturedMs - kAnswerWithinMs) == 0;
        p.backAtMs = -1;
    }
    if (silentAndBack) {
        p.silenceSeen = true;
        p.backAtMs = capturedMs;
        p.promptUntil = capturedMs + kRestorePromptMs;
    }
    p.lastCapturedMs = std::max(p.lastCapturedMs, capturedMs);
    CommandResult result = CommandResult::NotConfirmed;
    if (judge(p, reported, capturedMs, restarted, result))
        finish(it, result);
}

void CommandTracker::onTwoAnswerers(quint64 key, const DeviceSettings& reported)
{
    const auto it = m_pending.find(key);
    if (it == m_pending.end())
        return;
    it->second.outcome.after = reported;
    finish(it, CommandResult::TwoAnswerers);
}

void CommandTracker::onLeftOut(quint64 key)
{
    const auto it = m_pending.find(key);
    if (it != m_pending.end())
        finish(it, CommandResult::LeftOut);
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
    const qint64 pausedAt = m_pausedAt;
    m_pausedAt = -1;
    for (auto& entry : m_pending) {
        // Only the part of the pause after the command went out held it up.
        const qint64 held = nowMs - std::max(pausedAt, entry.second.sentMs);
        if (held <= 0)
            continue;
        entry.second.deadline += held;
        entry.second.promptUntil += held;
    }
}

CommandResult CommandTracker::atDeadline(Pending& p) const
{
    const CommandOutcome& o = p.outcome;
    switch (o.kind) {
    case CommandKind::SetConfiguration:
        if (o.after.sameConfiguration(o.sent))
            return CommandResult::NotConfirmed; // the values sent, but not long enough to count
        return o.after.sameConfiguration(o.before) ? CommandResult::NotConfirmed : CommandResult::OtherValues;
    case CommandKind::Reboot:
        return CommandResult::NotConfirmed;
    case CommandKind::Restore:
        if (p.replies > 0 && !p.silenceSeen && o.after == o.before)
            return CommandResult::AsBefore;
        return CommandResult::NotConfirmed;
    }
    return CommandResult::NotConfirmed;
}

bool CommandTracker::anyDue(qint64 nowMs) const
{
    if (m_pausedAt >= 0)
        return false;
    return std::any_of(m_pending.begin(), m_pending.end(),
                       [nowMs](const auto& entry) { return nowMs >= entry.second.deadline; });
}

void CommandTracker::expire(qint64 nowMs)
{
    if (m_pausedAt >= 0)
        return;
    // Decided first, ended after: whoever hears an outcome may start or end other commands.
    std::vector<std::pair<quint64, CommandResult>> ended;
    for (auto& [key, p] : m_pending) {
        if (nowMs < p.deadline)
            continue;
        // New values seen but not yet often enough: the replies that would count are given their time.
        if (p.streak > 0 && !p.graceUsed) {
            p.graceUsed = true;
            p.deadline = nowMs + (kStreakReplies - p.streak + 1) * kRequestIntervalMs;
            continue;
        }
        ended.emplace_back(key, atDeadline(p));
    }
    for (const auto& [key, result] : ended) {
        const auto it = m_pending.find(key);
        if (it != m_pending.end())
            finish(it, result);
    }
}

void CommandTracker::finish(std::map<quint64, Pending>::iterator it, CommandResult result)
{
    CommandOutcome outcome = it->second.outcome;
    outcome.result = result;
    m_pending.erase(it);
    emit settled(outcome);
}
