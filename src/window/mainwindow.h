// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devicerowsink.h"

#include "commandtracker.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace Ui {
class MainWindow;
}
class ConfigFlow;
class DeviceTable;
class ListLoader;
class QAction;
class QMenu;
class RowToolTip;
class StatusLine;
class listdata;
class password;
struct senddata;

// The main window: the slots the form binds by name, each handing over to the class that owns the
// job (the rows to DeviceTable, the configuration flow to ConfigFlow, the files to jsonfile), plus
// paging, sorting and the run controls.
class MainWindow : public QMainWindow, public DeviceRowSink {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    listdata* aggregator() const { return listData; }
    DeviceTable* deviceTable() const { return m_table; }
    ConfigFlow* configFlow() const { return m_flow; }
    // Rows that came from device-list files, in table order (tests and the sort refusal read it).
    QList<int> loadedRowPositions() const;

    void beginRowBatch() override;
    void endRowBatch() override;
    qint64 newRowsCostNs(int rows) const override;

    // How a device's web page is opened (the desktop's browser; tests give their own).
    using UrlOpener = std::function<bool(const QUrl&)>;
    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }
    // The web page of a row's device: empty for loaded rows, devices no longer listed and addresses
    // that are no usable host address.
    QUrl devicePage(int row) const;
    RowToolTip* rowToolTip() const { return m_rowToolTip; }

signals:
    void startTime();

public slots:
    void repeatRecv(int count, const senddata& datas);
    void singleRecv(const senddata& datas) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void actionClick();
    void on_tableWidget_cellClicked(int row, int column);
    void on_reserveBotton_clicked();
    void on_loadBotton_clicked();
    void stateChange(const QString& mac);
    void on_tableWidget_cellDoubleClicked(int row, int column);
    void on_clearLoadBotton_clicked();
    void sortByColumn(int col);
    void on_stop_startBotton_clicked();
    void on_toolButton_2_clicked();
    // Several devices at once (the table menu's actions): the selected rows' devices in table order,
    // with a line on those left out.
    void openBatch(bool assignAddresses);
    // The adapters and the user's choice among them (the table menu's "Adapters…", Ctrl+Shift+A).
    void openAdapters();
    // The batch dialog again, when it runs or waits out of sight (the status bar's button).
    void showBatch();
    // What history keeps of one device (its MAC), or of every device (empty).
    void openHistory(const QString& mac);
    void openDevicePage();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Tables of at least this many rows are saved on a thread of their own.
    static constexpr int kSaveInBackgroundRows = 5000;
    // Waits for a save that runs on its thread.
    void finishSave();
    void refreshPage();
    void releaseMemorySoon();
    void onRowsPerPageChanged(const QString& text);
    void onRefreshFinished();
    void showCaptureProblem(const QString& text, const QString& details);
    void onCommandSent(int id, CommandKind kind, const MacAddress& mac, const DeviceSettings& sent);
    void onCommandSettled(const CommandOutcome& outcome);
    void onConflictsChanged();
    void updateConflictMarks();
    void showTableMenuFromKeyboard();
    void labelRunButton();

    std::thread m_save;
    bool sortAscending = true;
    std::unique_ptr<Ui::MainWindow> ui;
    std::unique_ptr<QMenu> popupMenu;
    QStringList headerLabels;
    int currentPage = 100;
    int pageCount = 1;
    int rowsPerPage = 60;
    listdata* listData = nullptr;
    QAction* modifyAction = nullptr;
    QAction* m_assignAction = nullptr;
    QAction* m_rebootAction = nullptr;
    QAction* m_adaptersAction = nullptr;
    QAction* m_openPageAction = nullptr;
    QAction* m_historyAction = nullptr;
    QAction* m_changesAction = nullptr;
    QAction* m_keepHistoryAction = nullptr;
    QString m_menuMac;
    QUrl m_menuPage;
    UrlOpener m_openUrl;
    RowToolTip* m_rowToolTip = nullptr;
    QPointer<QDialog> m_batch;
    DeviceTable* m_table = nullptr;
    ListLoader* m_loader = nullptr;
    ConfigFlow* m_flow = nullptr;
    int m_rowBatchDepth = 0;
    bool m_rowsChanged = false;
    bool refreshConnected = false;
    StatusLine* m_status = nullptr;
    bool m_conflictsPending = false;
};
