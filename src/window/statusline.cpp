// SPDX-License-Identifier: GPL-3.0-or-later
#include "statusline.h"

#include "outcometext.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>

// Turns events into text on the main window's status bar. Passing lines go through showMessage, so
// each replaces the one before, while the scope label and the batch button are permanent widgets
// that stay beside them and start hidden. A command's id is held from commandSent until
// commandSettled, and the last conflict count is held so that the next one can be told as a rise
// or a fall.
StatusLine::StatusLine(QMainWindow* window) : QObject(window), m_window(window)
{
    m_scope = new QLabel(bar());
    m_scope->setObjectName(QStringLiteral("discoveryScope"));
    m_scope->hide();
    bar()->addPermanentWidget(m_scope);
    m_batch = new QPushButton(bar());
    m_batch->setObjectName(QStringLiteral("batchButton"));
    m_batch->setFlat(true);
    m_batch->setToolTip(tr("Show the batch dialog and its report"));
    m_batch->hide();
    bar()->addPermanentWidget(m_batch);
    connect(m_batch, &QPushButton::clicked, this, &StatusLine::batchRequested);
}

void StatusLine::batchInBackground(const QString& text)
{
    m_batch->setText(text);
    m_batch->setAccessibleName(text);
    m_batch->show();
}

void StatusLine::batchShown()
{
    m_batch->hide();
}

QStatusBar* StatusLine::bar() const
{
    // QMainWindow creates the bar on this call if the window has none yet.
    return m_window->statusBar();
}

void StatusLine::discoveryScope(const QString& text)
{
    m_scope->setText(text);
    m_scope->setVisible(!text.isEmpty());
}

void StatusLine::commandSent(int id, CommandKind kind, const MacAddress& mac, const DeviceSettings& sent)
{
    m_commands.insert(id);
    bar()->showMessage(CommandText::waiting(kind, mac, sent));
}

void StatusLine::commandSettled(const CommandOutcome& outcome)
{
    // True only for an id that commandSent recorded and that is still held, so the outcome of any
    // other command, or a second outcome for the same id, shows nothing.
    if (m_commands.remove(outcome.id))
        bar()->showMessage(CommandText::outcome(outcome));
}

void StatusLine::commandUnchanged(const MacAddress& mac, const DeviceSettings& settings)
{
    bar()->showMessage(CommandText::unchanged(mac, settings));
}

void StatusLine::conflicts(int count)
{
    // Said when the number changes, not again while it stays: more, fewer, or none left.
    if (count > m_conflictsShown)
        bar()->showMessage(tr("%n address conflict(s): several devices answer with the same IP address (marked in "
                              "the IP column).",
                              nullptr, count));
    else if (count < m_conflictsShown && count > 0)
        bar()->showMessage(tr("%n address conflict(s) left (marked in the IP column).", nullptr, count));
    else if (count < m_conflictsShown)
        bar()->showMessage(tr("Address conflicts resolved: no two devices answer with the same IP address."));
    // The next call compares with this count: 2, 2, 1, 0 from the start gives the conflict line,
    // nothing, one left, then resolved.
    m_conflictsShown = count;
}

void StatusLine::show(const QString& text)
{
    bar()->showMessage(text);
}

void StatusLine::devicesLeftWithAdapters(int count, const QStringList& adapters)
{
    bar()->showMessage(tr("Discovery stopped on %1: %n device(s) left the list.", nullptr, count)
                           .arg(adapters.join(QStringLiteral(", "))));
}

void StatusLine::captureProblem(const QString& text, const QString& details)
{
    // Nothing resets the flag, so a later call is dropped even when its text or details differ.
    if (m_captureProblemShown)
        return;
    m_captureProblemShown = true;
    // A line short enough for a small screen; the whole advice in the tooltip.
    bar()->showMessage(text);
    bar()->setToolTip(details);
}
