#pragma once

#include "devicerowsink.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <memory>

namespace Ui {
class MainWindow;
}
class QMenu;
class QAction;
class QLabel;
class listdata;
class password;
struct senddata;
struct device_entry;

class MainWindow : public QMainWindow, public DeviceRowSink {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    listdata* aggregator() const { return listData; }
    // Rows that came from device-list files, in table order (tests and the sort refusal read it).
    QList<int> loadedRowPositions() const;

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

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refreshPage();
    void onRowsPerPageChanged(const QString& text);
    void onRefreshFinished();
    void onSignedIn(const QString& ipText);
    // The aggregator's entry for the MAC in the last clicked row, or null after telling the user why not.
    const device_entry* liveEntryOfCurrentRow();
    void writeRowCells(int row, const senddata& d);
    void renumberRows();
    int discoveredRow(const QString& mac) const;
    void reindexDiscoveredRows();
    void showCaptureProblem(const QString& text);

    bool sortAscending = true;
    std::unique_ptr<Ui::MainWindow> ui;
    std::unique_ptr<QMenu> popupMenu;
    int currentRow = -1;
    QStringList headerLabels;
    int currentPage = 100;
    int pageCount = 1;
    int rowsPerPage = 60;
    QList<int> loadedRows;
    QHash<QString, int> macRows; // MAC text -> row of a discovered device
    listdata* listData = nullptr;
    QAction* modifyAction = nullptr;
    QPointer<password> signInDialog;
    bool refreshConnected = false;
    bool captureProblemShown = false;
    // Set by a sort, which leaves the index column as text; cleared when every row is renumbered.
    bool indexMayBeText = false;
};
