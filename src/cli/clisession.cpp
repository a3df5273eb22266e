// SPDX-License-Identifier: GPL-3.0-or-later
#include "clisession.h"

#include "console.h"
#include "history.h"
#include "historypath.h"

CliSession::CliSession(Console& console, const QString& face, QObject* parent) : QObject(parent)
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
    m_history->attach(m_session, face);
}

CliSession::~CliSession()
{
    // The session's last events reach history before it closes.
    m_session.shutdown();
    if (m_history)
        m_history->finish();
}
