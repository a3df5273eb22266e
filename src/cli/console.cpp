// SPDX-License-Identifier: GPL-3.0-or-later
#include "console.h"

#include "displaytext.h"

// Writes prefixed diagnostics to standard error and turns the state of standard output into an
// exit status, so a command can return what fail or finish hands back.
int Console::fail(int status, const QString& message)
{
    say(clipriority::kError, message);
    return status;
}

void Console::say(int priority, const QString& text)
{
    if (m_context.errorsToJournal)
        err() << '<' << priority << '>';
    err() << "quillscope-cli: " << terminalText(text) << '\n';
    err().flush();
}

bool Console::outputOk()
{
    out().flush();
    return out().status() == QTextStream::Ok;
}

int Console::finish(int status)
{
    if (outputOk())
        return status == cliexit::kOk && m_context.historyUnwritten > 0 ? cliexit::kHistoryLost : status;
    // Asked before the failure is reported, so an output known to be closed ends with its own
    // status and no message.
    if (m_context.outputClosed && m_context.outputClosed())
        return cliexit::kOutputClosed;
    const QString reason = m_context.outputFailure ? m_context.outputFailure() : QString();
    return fail(cliexit::kWriteFailed,
                Cli::tr("cannot write the output: %1").arg(reason.isEmpty() ? Cli::tr("write error") : reason));
}
