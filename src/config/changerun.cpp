// SPDX-License-Identifier: GPL-3.0-or-later
#include "changerun.h"

#include "commandsender.h"
#include "deviceregistry.h"
#include "outcometext.h"

// Sends the rows of a checked plan in small batches and follows each to its end. start() sends the
// first batch and a timer calls sendSome() for the rest; each sent command's id is mapped to its
// row, and the tracker's settled signal brings the outcome back through onSettled(). Endings
// reached during the run pass through settle(), which counts them and emits finishedAll once
// finished() holds. cancel() ends unsent rows, abandon() the waiting ones too.
ChangeRun::ChangeRun(DeviceRegistry& registry, std::function<void()> drain, QObject* parent)
    : QObject(parent), m_registry(registry), m_drain(std::move(drain))
{
    m_pace.setInterval(kTickMs);
    connect(&m_pace, &QTimer::timeout, this, &ChangeRun::sendSome);
    m_settledConnection = connect(&m_registry.commands(), &CommandTracker::settled, this, &ChangeRun::onSettled);
}

ChangeRun::~ChangeRun()
{
    // QObject's own destructor would disconnect only after the members are gone; doing it here
    // keeps a late outcome from reaching them.
    disconnect(m_settledConnection);
}

void ChangeRun::start(const QVector<RowPlan>& rows, const Deadlines& deadlines)
{
    m_rows = rows;
    m_outcomes = QVector<CommandOutcome>(rows.size());
    m_hasOutcome = QVector<bool>(rows.size(), false);
    m_deadlines = deadlines;
    m_started = true;
    m_next = 0;
    // Rows that send nothing have their outcome already.
    for (const RowPlan& row : m_rows) {
        if (!row.sends())
            ++m_settled;
    }
    sendSome();
    if (m_next < m_rows.size())
        m_pace.start();
    else if (finished())
        emit finishedAll();
}

void ChangeRun::sendSome()
{
    if (m_cancelled)
        return;
    if (m_drain)
        m_drain();
    int sent = 0;
    while (m_next < m_rows.size() && sent < kFramesPerTick) {
        // Advanced before the row is handled: a cancel() called from a rowChanged slot starts at
        // the next row, and its moving m_next to the end also stops this loop.
        const int index = m_next++;
        RowPlan& row = m_rows[index];
        if (!row.sends())
            continue;
        // Counts tries, so a row that has vanished or fails uses up its place in the batch; rows
        // that send nothing do not.
        ++sent;
        // Looked up again, since the device may have changed or gone since the plan was made.
        const device_entry* entry = m_registry.find(row.row.mac);
        if (!entry) {
            settle(index, RowReason::NotFound, ChangePlan::tr("it stopped answering before it was sent"));
            continue;
        }
        // Built from the device as it answers now: its adapter's template, its address.
        const QByteArray& tmpl = entry->target.frame;
        const CommandKind kind = commandOf(row.row.action);
        QByteArray frame;
        int length = wire::kShortFrame;
        if (kind == CommandKind::SetConfiguration) {
            frame = buildSetConfigFrame(tmpl, row.row.mac, row.wanted.ip, row.wanted.netmask, row.wanted.gateway,
                                        row.nameBytes);
            length = wire::kConfigFrame;
        } else {
            frame = buildShortCommand(tmpl, kind == CommandKind::Reboot ? wire::kOpReboot : wire::kOpRestore,
                                      row.row.mac, kind == CommandKind::Reboot);
        }
        QString error;
        int id = 0;
        const int confirmMs = kind == CommandKind::SetConfiguration ? m_deadlines.setMs : m_deadlines.restartMs;
        // The address passed is the one the device reports now, not row.wanted.ip, which it does
        // not have yet.
        const SendResult result = sendCommand(m_registry, frame, length, entry->target.handle,
                                              Ipv4Address::fromBytes(entry->info.ip).frameOrder(), &error, &id,
                                              confirmMs, m_inject, m_origin);
        // Without an id no outcome could be matched to the row and it would wait forever, so id 0
        // counts as a failure too.
        if (result != SendResult::Sent || id == 0) {
            settle(index, RowReason::Failed, error);
            continue;
        }
        m_rowOfCommand.emplace(id, index);
        row.reason = RowReason::Waiting;
        row.text = ChangePlan::tr("sent; waiting for the device");
        emit rowChanged(index);
    }
    // Only the sending is over; rows still waiting are settled by the tracker's signal, not by
    // this timer.
    if (m_next >= m_rows.size())
        m_pace.stop();
}

void ChangeRun::settle(int index, RowReason reason, const QString& text)
{
    RowPlan& row = m_rows[index];
    row.reason = reason;
    row.text = text;
    ++m_settled;
    emit rowChanged(index);
    if (finished())
        emit finishedAll();
}

void ChangeRun::onSettled(const CommandOutcome& outcome)
{
    const auto it = m_rowOfCommand.find(outcome.id);
    // An id that is not in the map belongs to no row waiting here.
    if (it == m_rowOfCommand.end())
        return;
    const int index = it->second;
    // Erased first, so that a second outcome for the same id can't count the row twice.
    m_rowOfCommand.erase(it);
    m_outcomes[index] = outcome;
    // Stored before settle(), so a slot of rowChanged can already read it through outcome().
    m_hasOutcome[index] = true;
    RowReason reason = RowReason::NotConfirmed;
    if (outcome.result == CommandResult::Applied)
        reason = RowReason::Applied;
    else if (outcome.result == CommandResult::OtherValues)
        reason = RowReason::OtherValues;
    else if (outcome.result == CommandResult::AsBefore)
        reason = RowReason::AsBefore;
    settle(index, reason, CommandText::result(outcome));
}

const CommandOutcome* ChangeRun::outcome(int row) const
{
    // Null for a row the tracker gave no outcome, such as a refused or interrupted one. The
    // pointer leads into m_outcomes and does not outlast the next start().
    return row >= 0 && row < m_outcomes.size() && m_hasOutcome.at(row) ? &m_outcomes.at(row) : nullptr;
}

void ChangeRun::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    m_pace.stop();
    // Rows before m_next are left alone: those already sent still wait for their outcome.
    for (int index = m_next; index < m_rows.size(); ++index) {
        if (m_rows.at(index).sends())
            settle(index, RowReason::Interrupted, ChangePlan::tr("cancelled before it was sent"));
    }
    m_next = m_rows.size();
}

void ChangeRun::abandon()
{
    cancel();
    // What went out may have taken effect; nobody waits to see whether it did.
    const std::map<int, int> waiting = std::move(m_rowOfCommand);
    // A moved-from map has no guaranteed content; emptied, it makes onSettled() ignore outcomes
    // that still arrive for these rows.
    m_rowOfCommand.clear();
    for (const auto& [id, index] : waiting)
        settle(index, RowReason::NotConfirmed, ChangePlan::tr("sent, but the run ended before the device confirmed"));
}
