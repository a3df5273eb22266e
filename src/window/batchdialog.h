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

signals:
    // A line for the status bar: how many rows ended how once the run is over, or a file saved.
    void said(const QString& text);

public slots:
    // Closing the dialog, whatever the outcome, empties the sign-in fields. Rows not yet sent are not
    // sent; rows sent are still followed, and the dialog goes once their outcomes are in.
    void done(int result) override;

private:
    void build();
    void replanSoon();
    void replan();
    void showRows();
    void showRow(int index);
    void moveSelected(int step);
    void send();
    void onRunFinished();
    void savePlan();
    void saveReport();
    QString chooseFile(const QString& caption);
    bool included(int index) const;
    QStringList warningsOf(int index) const;
    QString summary() const;

    Mode m_mode;
    QPointer<listdata> m_aggregator;
    QVector<MacAddress> m_devices;
    QVector<RowPlan> m_rows;
    // The user's tick per device (MAC key): true sends despite a warning, false leaves a row out.
    QHash<quint64, bool> m_ticks;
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
