// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commandtracker.h"

#include <QObject>
#include <QSet>
#include <QString>

class QLabel;
class QMainWindow;
class QPushButton;
class QStatusBar;

// What the window's status bar says: the outcome of each command sent from the window, address
// conflicts as their number changes, files that could not be saved or loaded, and why discovery
// cannot run here. Every line comes from here, so each is said one way.
class StatusLine : public QObject {
    Q_OBJECT

public:
    explicit StatusLine(QMainWindow* window);

    // A command went out from the window; its outcome will be said when it settles.
    void commandSent(int id, CommandKind kind, const MacAddress& mac, const DeviceSettings& sent);
    void commandSettled(const CommandOutcome& outcome);
    // The user confirmed settings the device already has: nothing was sent.
    void commandUnchanged(const MacAddress& mac, const DeviceSettings& settings);
    // The number of addresses that more than one device answers with, after a change of marks.
    void conflicts(int count);
    // A line of its own (a file that was not saved or loaded).
    void show(const QString& text);
    // Which adapters discovery runs on when the user left some out ("Discovery on eth1 only"), kept at the
    // bar's right beside the other lines; empty text: every adapter, and nothing shown.
    void discoveryScope(const QString& text);
    // The user left adapters out, and this many devices left the list with them.
    void devicesLeftWithAdapters(int count, const QStringList& adapters);
    // A batch run goes on out of sight: its progress (or, once over, its summary) on a button at the
    // bar's right that brings the batch dialog back (batchRequested). Hidden again by batchShown.
    void batchInBackground(const QString& text);
    void batchShown();
    // Discovery cannot run on this machine: a short line, and the whole advice in the tooltip. Said once.
    void captureProblem(const QString& text, const QString& details);

signals:
    void batchRequested();

private:
    QStatusBar* bar() const;

    QMainWindow* m_window;
    QLabel* m_scope = nullptr;
    QPushButton* m_batch = nullptr;
    QSet<int> m_commands;
    int m_conflictsShown = 0;
    bool m_captureProblemShown = false;
};
