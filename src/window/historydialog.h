// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devicesettings.h"
#include "historyevent.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QVector>

class History;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// What history keeps, newest first: one device's events ("History…" in its menu), or every device's
// with a filter by kind, MAC and text ("Changes…"). Rows can be copied and exported as CSV; a command
// that applied can be put back (the configuration dialog opens with the values from before it).
// Reads through History, which answers from its own thread: the window never waits on the disk.
class HistoryDialog : public QDialog {
    Q_OBJECT

public:
    // At most this many events are shown, the newest.
    static constexpr int kShown = 5000;

    // `mac` empty: every device's events, with the filter.
    HistoryDialog(History* history, const QString& mac, QWidget* parent = nullptr);

    const QVector<HistoryEvent>& events() const { return m_events; }
    // The next export's file name instead of a file dialog (tests).
    static void setNextFileName(const QString& name);

signals:
    // "Put back…": the device's values before the selected command.
    void putBackRequested(const QString& mac, const DeviceSettings& before);
    // A line for the status bar (an export saved or not).
    void said(const QString& text);
    // The events asked for are shown (tests wait for it).
    void shown();

private:
    void build();
    void reload();
    void fill(const QVector<HistoryEvent>& events);
    const HistoryEvent* selected() const;
    void copy();
    void exportCsv();
    void putBack();

    QPointer<History> m_history;
    QString m_mac;
    QVector<HistoryEvent> m_events;
    QTimer m_filterSoon;
    QComboBox* m_kind = nullptr;
    QLineEdit* m_macFilter = nullptr;
    QLineEdit* m_text = nullptr;
    QTreeWidget* m_list = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_putBack = nullptr;
};
