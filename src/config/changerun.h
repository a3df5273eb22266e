// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "changeplan.h"
#include "commandsender.h"
#include "commandtracker.h"

#include <QObject>
#include <QTimer>
#include <QVector>

#include <functional>
#include <map>

class DeviceRegistry;

// Sends the rows of a plan, paced, each through the same command path and read-back confirmation as
// a single change, and follows each to its outcome. What the command line's apply and the window's
// many-device dialog both run.
class ChangeRun : public QObject {
    Q_OBJECT

public:
    // Frames go out at about this pace, so a segment of many devices is never flooded.
    static constexpr int kFramesPerTick = 20;
    static constexpr int kTickMs = 100;

    // `drain` files the replies waiting to be taken, so each frame is built for the device as it
    // answers at that moment.
    ChangeRun(DeviceRegistry& registry, std::function<void()> drain, QObject* parent = nullptr);
    ~ChangeRun() override;

    // How long each kind of command waits for its read-back.
    struct Deadlines {
        int setMs = 10000;
        int restartMs = 60000; // reboot and restore, which may restart the device
    };

    // Starts sending the planned rows, each as its action says (set configuration, reboot, restore).
    void start(const QVector<RowPlan>& rows, const Deadlines& deadlines);
    // Stops what has not been sent (it ends as interrupted); what was sent is still confirmed or not.
    void cancel();
    // Ends every row at once: unsent rows as interrupted, sent ones as not confirmed (an interrupted run).
    void abandon();

    // Where the frames go: the device's capture unless given (tests put a wire of their own).
    void setInjector(FrameInjector inject) { m_inject = std::move(inject); }
    // Which face sends, and the batch or plan the rows belong to (kept with each command).
    void setOrigin(const CommandOrigin& origin) { m_origin = origin; }

    const QVector<RowPlan>& rows() const { return m_rows; }
    // The outcome of a row's command, once it has one.
    const CommandOutcome* outcome(int row) const;
    int settledCount() const { return m_settled; }
    bool finished() const { return m_started && m_settled == m_rows.size(); }

signals:
    void rowChanged(int row);
    void finishedAll();

private:
    void sendSome();
    void settle(int row, RowReason reason, const QString& text);
    void onSettled(const CommandOutcome& outcome);

    DeviceRegistry& m_registry;
    std::function<void()> m_drain;
    QVector<RowPlan> m_rows;
    QVector<CommandOutcome> m_outcomes;
    QVector<bool> m_hasOutcome;
    std::map<int, int> m_rowOfCommand; // command id -> row
    Deadlines m_deadlines;
    FrameInjector m_inject;
    CommandOrigin m_origin;
    int m_next = 0; // the next row to send
    int m_settled = 0;
    bool m_started = false;
    bool m_cancelled = false;
    QTimer m_pace;
    QMetaObject::Connection m_settledConnection;
};
