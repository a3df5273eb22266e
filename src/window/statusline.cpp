#include "statusline.h"

#include "outcometext.h"

#include <QMainWindow>
#include <QStatusBar>

StatusLine::StatusLine(QMainWindow* window) : QObject(window), m_window(window) {}

QStatusBar* StatusLine::bar() const
{
    return m_window->statusBar();
}

void StatusLine::commandSent(int id, CommandKind kind, const MacAddress& mac, const DeviceSettings& sent)
{
    m_commands.insert(id);
    bar()->showMessage(CommandText::waiting(kind, mac, sent));
}

void StatusLine::commandSettled(const CommandOutcome& outcome)
{
    if (m_commands.remove(outcome.id))
        bar()->showMessage(CommandText::outcome(outcome));
}

void StatusLine::conflicts(int count)
{
    // Counted once when conflicts appear, not again while they last.
    if (count > m_conflictsShown)
        bar()->showMessage(
            tr("%1 address conflicts: several devices answer with the same IP address (marked in the IP column).")
                .arg(count));
    m_conflictsShown = count;
}

void StatusLine::show(const QString& text)
{
    bar()->showMessage(text);
}

void StatusLine::captureProblem(const QString& text, const QString& details)
{
    if (m_captureProblemShown)
        return;
    m_captureProblemShown = true;
    // A line short enough for a small screen; the whole advice in the tooltip.
    bar()->showMessage(text);
    bar()->setToolTip(details);
}
