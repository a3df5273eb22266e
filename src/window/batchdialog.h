// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "addressplan.h"
#include "changeplan.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QVector>

#include <memory>

class ChangeRun;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;
class listdata;

// Commissions many devices at once: a plan of consecutive addresses and patterned names (or a
// reboot of each), checked like a single change and shown before anything is sent; one sign-in for
// all of them; then the frames go out paced and each device's read-back shows as it comes. The
// plan and the report are saved in the command line's apply format.
class BatchDialog : public QDialog {
    Q_OBJECT

public:
    enum class Mode { AssignAddresses, Reboot };

    // `devices` in the table's order; `leftOut` says which selected rows were left out and why.
    BatchDialog(Mode mode, listdata* aggregator, const QVector<MacAddress>& devices, const QString& leftOut,
                QWidget* parent = nullptr);
    ~BatchDialog() override;

    Mode mode() const { return m_mode; }
    // The rows as they stand: planned, or sent and settled.
    const QVector<RowPlan>& rows() const { return m_rows; }
    bool running() const;

    // The next file dialog of this kind returns this name instead of opening (tests, scripted use).
    static void setNextFileName(const QString& name);

    // How far the run is: "Assign addresses: 12 of 231 settled".
    QString progressText() const;

signals:
    // A line for the status bar: how many rows ended how once the run is over, or a file saved.
    void said(const QString& text);
    // The user closed the dialog while the run goes on: it goes on out of sight, and progressText
    // follows it (progressed) until the run is over (said).
    void wentToBackground();
    void progressed();

public slots:
    // Closing the dialog empties the sign-in fields. During a run the user is asked first: the dialog
    // stays, or it goes out of sight while the run goes on (reachable again, report and all, from the
    // status bar).
    void done(int result) override;

protected:
    // Return in a field presses no button: sending and reordering are deliberate.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // What the user ticked a row for: sent despite these warnings (or left out without any).
    struct Tick {
        bool on = false;
        QStringList warnings;
    };

    void build();
    void replanSoon();
    // Plans the rows anew; the number of ticks whose row's warnings changed, which are cleared.
    int replan();
    void showRows();
    void showRow(int index);
    void fitColumns();
    // Every word the Status column can show.
    static QStringList statusWords();
    void moveSelected(int step);
    void send();
    void onRunFinished();
    void savePlan();
    void saveReport();
    QString chooseFile(const QString& caption);
    bool included(int index) const;
    QStringList warningsOf(const RowPlan& plan) const;
    QString summary() const;

    Mode m_mode;
    QPointer<listdata> m_aggregator;
    QVector<MacAddress> m_devices;
    QVector<RowPlan> m_rows;
    // The user's tick per device (MAC key), for the warnings the row showed then.
    QHash<quint64, Tick> m_ticks;
    std::unique_ptr<ChangeRun> m_run;
    QVector<int> m_sentRows;   // m_rows index of each row the run sends, in run order
    QVector<int> m_runIndexOf; // the run's index of each m_rows row, or -1
    bool m_filling = false;
    QTimer m_replanTimer;

    QLabel* m_leftOut = nullptr;
    QLineEdit* m_start = nullptr;
    QLineEdit* m_netmask = nullptr;
    QLineEdit* m_gateway = nullptr;
    QLineEdit* m_pattern = nullptr;
    QSpinBox* m_startNumber = nullptr;
    QTreeWidget* m_preview = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_send = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_savePlan = nullptr;
    QPushButton* m_saveReport = nullptr;
    QPushButton* m_up = nullptr;
    QPushButton* m_down = nullptr;
};
