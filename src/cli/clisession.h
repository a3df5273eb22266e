// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devicesession.h"

#include <QObject>
#include <QStringList>

#include <functional>

// Discovery for the command line: the same session as the window's (engine, records, watch, senders,
// events), without a window. Marks that only a window shows are taken as they come, so they never
// pile up.
class CliSession : public QObject {
    Q_OBJECT

public:
    explicit CliSession(QObject* parent = nullptr);

    // Starts discovery on the named adapters (all when empty).
    void start(const QStringList& adapters) { m_session.start(adapters); }
    // Starts the reply watch: devices silent by the window's rule are dropped every 6 s.
    void startWatch() { m_session.startWatch(); }

    DeviceSession& session() { return m_session; }
    DeviceRegistry& registry() { return m_session.registry(); }
    // Why discovery cannot work here (empty while it can): the same advice as the window's.
    QString captureProblem() const { return m_session.captureProblem(); }

    // Files every reply the engine holds now, so the records are the devices' newest.
    void drain() { m_session.drain(); }

    // Runs the event loop until `done` holds or `ms` pass; true when `done` held.
    bool waitFor(const std::function<bool()>& done, int ms) { return m_session.waitFor(done, ms); }

private:
    DeviceSession m_session;
};
