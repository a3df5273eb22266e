// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devicesession.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class Console;
class History;

// Discovery for the command line: the same session as the window's (engine, records, watch, senders,
// events), without a window, and its history unless the run asked for none. Marks that only a window
// shows are taken as they come, so they never pile up.
class CliSession : public QObject {
    Q_OBJECT

public:
    // `face` is what the history says commands were sent from ("cli", "apply").
    CliSession(Console& console, const QString& face, QObject* parent = nullptr);
    ~CliSession() override;

    // Starts discovery on the named adapters (all when empty).
    void start(const QStringList& adapters) { m_session.start(adapters); }
    // Starts the reply watch: devices silent by the window's rule are dropped every 6 s.
    void startWatch() { m_session.startWatch(); }

    DeviceSession& session() { return m_session; }
    DeviceRegistry& registry() { return m_session.registry(); }
    History* history() const { return m_history.get(); }
    // Why discovery cannot work here (empty while it can): the same advice as the window's.
    QString captureProblem() const { return m_session.captureProblem(); }

    // Files every reply the engine holds now, so the records are the devices' newest.
    void drain() { m_session.drain(); }

    // Runs the event loop until `done` holds or `ms` pass; true when `done` held.
    bool waitFor(const std::function<bool()>& done, int ms) { return m_session.waitFor(done, ms); }

private:
    Console& m_console;
    DeviceSession m_session;
    std::unique_ptr<History> m_history;
};
