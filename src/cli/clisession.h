// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "deviceregistry.h"

#include <QObject>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

class UDPpacket;

// Discovery for the command line: the engine in its thread, and the registry fed with every reply
// the engine takes in. The same engine, records, watch and senders as the window, without a window.
class CliSession : public QObject {
    Q_OBJECT

public:
    explicit CliSession(QObject* parent = nullptr);
    ~CliSession() override;

    // Starts discovery on the named adapters (all when empty).
    void start(const QStringList& adapters);
    // Starts the reply watch: devices silent by the window's rule are dropped every 6 s.
    void startWatch();

    DeviceRegistry& registry() { return m_registry; }
    // The problem the engine reported, if discovery cannot work here (empty otherwise).
    QString captureProblem() const { return m_problem; }

    // Files every reply the engine holds now, so the records are the devices' newest.
    void drain() { takeReplies(); }

    // Runs the event loop until `done` holds or `ms` pass; true when `done` held.
    bool waitFor(const std::function<bool()>& done, int ms);

signals:
    // A reply that brought a new device (before is null) or changed values was filed.
    void replyFiled(const device_entry* before, const device_entry& after, DeviceRegistry::Change change);
    void devicesDropped(const QStringList& macs);

private:
    void takeReplies();

    DeviceRegistry m_registry;
    UDPpacket* m_engine = nullptr;
    QThread m_thread;
    QTimer m_watch;
    QTimer m_confirm;
    QString m_problem;
    bool m_started = false;
};
