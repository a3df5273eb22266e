// SPDX-License-Identifier: GPL-3.0-or-later
#include "clisession.h"

#include "console.h"
#include "history.h"
#include "historypath.h"

CliSession::CliSession(Console& console, const QString& face, QObject* parent) : QObject(parent), m_console(console)
{
    DeviceRegistry& records = m_session.registry();
    connect(
        &records.addresses(), &AddressIndex::changed, this, [&records] { records.addresses().takeChanges(); },
        Qt::QueuedConnection);
    connect(
        &records, &DeviceRegistry::twoAnswerersChanged, this, [&records] { records.takeTwoAnswererChanges(); },
        Qt::QueuedConnection);
    const CliContext& context = console.context();
    if (context.historyOff)
        return;
    HistoryOptions options;
    options.path = historyPath(context.historyFile, context.environment);
    m_history = std::make_unique<History>(options);
    // What history has to say (a replaced file, a full disk) is a diagnostic: standard error.
    connect(m_history.get(), &History::said, this,
            [&console](const QString& text) { console.say(clipriority::kWarning, text); });
    // A command's record is in the file before its frame goes out: a kill cannot take it.
    m_history->setWaitForCommandRecords(true);
    m_history->attach(m_session, face);
}

CliSession::~CliSession()
{
    // The session's last events reach history before it closes, and what could not is said.
    m_session.shutdown();
    if (!m_history)
        return;
    const History::Ending ending = m_history->finish();
    if (ending.unwritten <= 0)
        return;
    m_console.context().historyUnwritten = ending.unwritten;
    m_console.say(clipriority::kError,
                  Cli::tr("%n event(s) of this run could not be written to history (%1): they are lost.", nullptr,
                          int(std::min<qint64>(ending.unwritten, INT_MAX)))
                      .arg(ending.why.isEmpty() ? Cli::tr("the file cannot be used") : ending.why));
}
