#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "cmdsure.h"
#include "form.h"
#include "jsonfile.h"
#include "listdata.h"
#include "messagebox.h"
#include "mytablewidgetitem.h"
#include "paging.h"
#include "password.h"
#include "screenadaptation.h"
#include "senddata.h"
#include "udppacket.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <QTableWidgetItem>

namespace {

constexpr int kMacColumn = 7;
constexpr int kIpColumn = 4;
// Marks the MAC cell of a row that came from a device-list file; discovery never finds such a row.
constexpr int kLoadedRole = Qt::UserRole + 1;

QTableWidgetItem* numberItem(int number)
{
    auto* item = new QTableWidgetItem;
    item->setData(Qt::EditRole, number);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

bool isLoadedRow(const QTableWidget* table, int row)
{
    const QTableWidgetItem* mac = table->item(row, kMacColumn);
    return mac && mac->data(kLoadedRole).toBool();
}

// The address part of an IP cell ("192.168.1.10  (DHCP)" gives "192.168.1.10"); empty when the
// cell carries no mode suffix.
QString ipTextOfCell(const QString& cell)
{
    int at = cell.indexOf(QLatin1String("DHCP"));
    if (at < 0)
        at = cell.indexOf(QLatin1String("Static IP"));
    if (at - 3 < 0)
        return QString();
    return cell.left(at - 3);
}

// Six ':'-separated hexadecimal parts, each taken modulo 256; false for anything else.
bool parseRowMac(const QString& text, MacAddress& mac)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 6)
        return false;
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        const uint value = parts.at(i).toUInt(&ok, 16);
        if (!ok)
            return false;
        mac[size_t(i)] = quint8(value & 0xFF);
    }
    return true;
}

} // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
    currentPage = 100;
    ui->setupUi(this);

    for (int n = 30; n <= 60; n += 2)
        ui->comboBox->addItem(QString::number(n));
    ui->comboBox->setCurrentIndex(15);
    ui->comboBox->setMaxVisibleItems(6);
    rowsPerPage = ui->comboBox->currentText().toInt(nullptr, 10);

    setWindowTitle(QStringLiteral("Quillscope-2.7"));
    QTableWidget* table = ui->tableWidget;
    table->verticalHeader()->setHidden(true);

    headerLabels << tr("索引") << QStringLiteral("Device_name") << QStringLiteral("Model_number") << tr("版本号")
                 << tr("IP地址") << tr("子网掩码") << tr("网关") << tr("MAC");
    table->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section {padding: 0.8px;border: none;border-bottom: 0.6px solid rgb(75,120,154);"
                       "border-right: 1px solid rgb(75,120,154);}"));
    table->setColumnCount(headerLabels.size());
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    for (int c = 4; c < headerLabels.size(); ++c)
        header->setSectionResizeMode(c, QHeaderView::Stretch);

    const ScreenAdaptation adapt = screenAdaptation(screenWidth);
    if (adapt.perPageLabelMinWidth > 0)
        ui->label_3->setMinimumWidth(adapt.perPageLabelMinWidth);
    if (adapt.pageLabelMinWidth > 0)
        ui->label->setMinimumWidth(adapt.pageLabelMinWidth);
    table->verticalHeader()->setDefaultSectionSize(adapt.rowHeight);

    header->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    for (int c = 0; c < headerLabels.size(); ++c) {
        auto* item = new QTableWidgetItem(headerLabels.at(c));
        QFont font = item->font();
        font.setPointSize(adapt.headerPointSize);
        item->setFont(font);
        table->setHorizontalHeaderItem(c, item);
    }
    table->setHorizontalHeaderLabels(headerLabels);
    header->setDefaultAlignment(Qt::AlignCenter);
    table->setAlternatingRowColors(true);
    table->setFont(QFont(QStringLiteral("Arial"), adapt.tableFontPointSize));

    listData = new listdata(this);
    connect(listData, &listdata::repeatData, this, &MainWindow::repeatRecv);
    connect(listData, &listdata::captureProblem, this, &MainWindow::showCaptureProblem);

    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    modifyAction = new QAction(this);
    popupMenu = std::make_unique<QMenu>();
    modifyAction->setText(tr("修改配置"));
    connect(modifyAction, &QAction::triggered, this, &MainWindow::actionClick);

    connect(ui->comboBox, &QComboBox::currentTextChanged, this, &MainWindow::onRowsPerPageChanged,
            Qt::DirectConnection);
    header->setHighlightSections(false);
    connect(listData, &listdata::nopackage, this, &MainWindow::stateChange);
    refreshPage();
    connect(
        ui->nextBotton, &QPushButton::clicked, this,
        [this] {
            ++currentPage;
            refreshPage();
        },
        Qt::DirectConnection);
    connect(
        ui->upBotton, &QPushButton::clicked, this,
        [this] {
            --currentPage;
            refreshPage();
        },
        Qt::DirectConnection);
    connect(
        ui->firstBotton, &QPushButton::clicked, this,
        [this] {
            currentPage = 1;
            refreshPage();
        },
        Qt::DirectConnection);
    connect(
        ui->endBotton, &QPushButton::clicked, this,
        [this] {
            currentPage = pageCount;
            refreshPage();
        },
        Qt::DirectConnection);

    header->setSortIndicatorShown(true);
    header->setSortIndicator(0, Qt::AscendingOrder);
    connect(header, &QHeaderView::sectionClicked, this, &MainWindow::sortByColumn);
    connect(this, &MainWindow::startTime, listData, &listdata::retimer);
}

MainWindow::~MainWindow() = default;

QList<int> MainWindow::loadedRowPositions() const
{
    return loadedRows;
}

// ---- device rows -------------------------------------------------------------------------------

void MainWindow::writeRowCells(int row, const senddata& d)
{
    QTableWidget* table = ui->tableWidget;
    // A cell that already holds an item of the right kind gets its value rewritten in place: a
    // device that answers with unchanged values then costs almost nothing, however large the table.
    auto put = [&](int column, const QVariant& value, bool address) {
        QTableWidgetItem* item = table->item(row, column);
        // Same item class and same value type (a sort leaves the index as text, and an item treats
        // the text "2" as equal to the number 2, so it would keep the text).
        const bool reusable = item && (dynamic_cast<MYTablewidgetItem*>(item) != nullptr) == address &&
                              item->data(Qt::EditRole).userType() == value.userType();
        if (!reusable) {
            item = address ? new MYTablewidgetItem(QString()) : new QTableWidgetItem;
            item->setData(Qt::EditRole, value);
            item->setTextAlignment(Qt::AlignCenter);
            table->setItem(row, column, item);
            return;
        }
        item->setData(Qt::EditRole, value);
        item->setTextAlignment(Qt::AlignCenter);
    };
    put(0, row + 1, false);
    put(1, d.device_name, false);
    put(2, d.model_number, false);
    put(kIpColumn, QString(d.ip + QLatin1String("  (") + d.ip_mode + QLatin1Char(')')), true);
    put(5, d.netmask, true);
    put(6, d.gateway, true);
    put(3, QString(d.version + QLatin1Char(' ') + d.version_extra), false);
    if (QTableWidgetItem* mac = table->item(row, kMacColumn))
        mac->setTextAlignment(Qt::AlignCenter);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void MainWindow::singleRecv(const senddata& datas)
{
    QTableWidget* table = ui->tableWidget;
    const int row = table->rowCount();
    table->insertRow(row);
    auto* mac = new QTableWidgetItem(datas.mac);
    mac->setTextAlignment(Qt::AlignCenter);
    table->setItem(row, kMacColumn, mac);
    writeRowCells(row, datas);
    macRows.insert(datas.mac, row);
    refreshPage();
}

void MainWindow::repeatRecv(int count, const senddata& datas)
{
    Q_UNUSED(count)
    // Most replies repeat the last one: the row already shows these values, and only a sort (which
    // leaves the index column as text) can have made the index cell out of date.
    const bool unchanged = listData->repeatUnchanged();
    if (unchanged && !indexMayBeText)
        return;
    const int row = discoveredRow(datas.mac);
    if (row < 0)
        return;
    if (unchanged) {
        const QTableWidgetItem* index = ui->tableWidget->item(row, 0);
        const QVariant value = index ? index->data(Qt::EditRole) : QVariant();
        if (value.userType() == QMetaType::Int && value.toInt() == row + 1)
            return;
    }
    writeRowCells(row, datas);
}

void MainWindow::stateChange(const QString& mac)
{
    QTableWidget* table = ui->tableWidget;
    const int row = discoveredRow(mac);
    if (row >= 0) {
        table->removeRow(row);
        reindexDiscoveredRows();
    }
    renumberRows();
}

int MainWindow::discoveredRow(const QString& mac) const
{
    // The index is rebuilt whenever rows move (removal, sort, clear load), so it is always current.
    return macRows.value(mac, -1);
}

void MainWindow::reindexDiscoveredRows()
{
    QTableWidget* table = ui->tableWidget;
    macRows.clear();
    loadedRows.clear();
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* cell = table->item(row, kMacColumn);
        if (!cell)
            continue;
        if (cell->data(kLoadedRole).toBool())
            loadedRows.append(row);
        else if (!macRows.contains(cell->text()))
            macRows.insert(cell->text(), row);
    }
}

void MainWindow::renumberRows()
{
    QTableWidget* table = ui->tableWidget;
    for (int row = 0; row < table->rowCount(); ++row)
        table->setItem(row, 0, numberItem(row + 1));
    indexMayBeText = false;
}

void MainWindow::on_tableWidget_cellClicked(int row, int column)
{
    Q_UNUSED(column)
    currentRow = row;
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event)
{
    if (ui->tableWidget->selectedItems().isEmpty())
        return;
    popupMenu->clear();
    popupMenu->addAction(modifyAction);
    popupMenu->addSeparator();
    popupMenu->exec(QCursor::pos());
    event->accept();
}

// ---- paging ------------------------------------------------------------------------------------

void MainWindow::refreshPage()
{
    QTableWidget* table = ui->tableWidget;
    const int total = table->rowCount();
    int start = 0;
    int end = 0;
    pageCount = computePage(total, rowsPerPage, currentPage, start, end);
    ui->label->setText(tr(" 第%1/%2页").arg(currentPage).arg(pageCount));
    if (pageCount < currentPage) {
        currentPage = pageCount;
        ui->label->setText(tr(" 第%1/%2页").arg(currentPage).arg(pageCount));
        computePage(total, rowsPerPage, currentPage, start, end);
    }
    ui->firstBotton->setEnabled(currentPage != 1);
    ui->upBotton->setEnabled(currentPage != 1);
    ui->nextBotton->setEnabled(currentPage != pageCount);
    ui->endBotton->setEnabled(currentPage != pageCount);
    for (int row = 0; row < total; ++row)
        table->setRowHidden(row, row < start || row >= end);
}

void MainWindow::onRowsPerPageChanged(const QString& text)
{
    if (text.isEmpty())
        return;
    // Anything but a positive whole number is ignored; the last good value stays.
    const int value = parseRowsPerPage(text);
    if (value <= 0)
        return;
    rowsPerPage = value;
    refreshPage();
}

// ---- sorting -----------------------------------------------------------------------------------

void MainWindow::sortByColumn(int col)
{
    if (!loadedRows.isEmpty()) {
        MessageBox::warning(this, QStringLiteral("warning"), QStringLiteral("Please clear the load before sorting!"),
                            QMessageBox::Yes, QMessageBox::NoButton);
        return;
    }
    QTableWidget* table = ui->tableWidget;
    const int n = table->rowCount();
    if (sortAscending) {
        table->sortItems(col, Qt::AscendingOrder);
        sortAscending = false;
    } else {
        table->sortItems(col, Qt::DescendingOrder);
        sortAscending = true;
    }
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    for (int c = 4; c < headerLabels.size(); ++c)
        header->setSectionResizeMode(c, QHeaderView::Stretch);
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    indexMayBeText = true;
    for (int row = 0; row < n; ++row) {
        table->setItem(row, 0, new QTableWidgetItem(QString::number(row + 1)));
        for (int c = 0; c < table->columnCount(); ++c) {
            if (QTableWidgetItem* item = table->item(row, c))
                item->setTextAlignment(Qt::AlignCenter);
        }
    }
    reindexDiscoveredRows();
}

// ---- run controls ------------------------------------------------------------------------------

void MainWindow::on_stop_startBotton_clicked()
{
    const bool wasRunning = listData->isRunning();
    listData->engine()->pauseCapture(wasRunning);
    if (wasRunning) {
        listData->setRunning(false);
        ui->stop_startBotton->setIcon(QIcon(QStringLiteral(":/icon/icon/start-1.png")));
    } else {
        listData->setRunning(true);
        ui->stop_startBotton->setIcon(QIcon(QStringLiteral(":/icon/icon/stop-2.png")));
        emit startTime();
    }
}

void MainWindow::on_toolButton_2_clicked()
{
    if (listData->isRunning())
        return;
    if (!refreshConnected) {
        connect(listData->engine(), &UDPpacket::isrefreshing, this, &MainWindow::onRefreshFinished,
                Qt::DirectConnection);
        refreshConnected = true;
    }
    listData->engine()->refresh();
    ui->toolButton_2->setEnabled(false);
    ui->stop_startBotton->setEnabled(false);
}

void MainWindow::onRefreshFinished()
{
    ui->toolButton_2->setEnabled(true);
    ui->stop_startBotton->setEnabled(true);
}

// ---- configuration flow ------------------------------------------------------------------------

void MainWindow::on_tableWidget_cellDoubleClicked(int row, int column)
{
    Q_UNUSED(row)
    Q_UNUSED(column)
    if (!ui->tableWidget->selectedItems().isEmpty())
        actionClick();
}

const device_entry* MainWindow::liveEntryOfCurrentRow()
{
    const QTableWidgetItem* macCell = ui->tableWidget->item(currentRow, kMacColumn);
    MacAddress mac{};
    if (!macCell || !parseRowMac(macCell->text(), mac)) {
        MessageBox::information(this, QStringLiteral("information"), QStringLiteral("Please select a row first"),
                                QMessageBox::Ok);
        return nullptr;
    }
    const device_entry* entry = listData->findEntry(mac);
    if (!entry) {
        // A loaded row or a device that has just dropped out: there is nothing to sign in to.
        MessageBox::information(this, QStringLiteral("information"),
                                QStringLiteral("This device is not answering; it cannot be configured now."),
                                QMessageBox::Ok);
    }
    return entry;
}

void MainWindow::actionClick()
{
    QTableWidget* table = ui->tableWidget;
    signInDialog = new password(this);
    const QTableWidgetItem* ipCell = table->item(currentRow, kIpColumn);
    const QString ipText = ipTextOfCell(ipCell ? ipCell->text() : QString());

    const device_entry* entry = liveEntryOfCurrentRow();
    if (!entry)
        return;
    signInDialog->setCredentials(entry->userName(), entry->userPassword());
    signInDialog->show();
    connect(
        signInDialog, &password::password_right, this, [this, ipText] { onSignedIn(ipText); }, Qt::DirectConnection);
}

void MainWindow::onSignedIn(const QString& ipText)
{
    QTableWidget* table = ui->tableWidget;
    auto cellText = [&](int column) {
        const QTableWidgetItem* item = table->item(currentRow, column);
        return item ? item->text() : QString();
    };
    cmd_sure sure;
    sure.mac = cellText(kMacColumn);
    sure.ip = ipText;
    sure.netmask = cellText(5);
    sure.gateway = cellText(6);
    sure.version = cellText(3);
    sure.device_name = cellText(1);
    sure.model_number = cellText(2);
    const quint32 address = UDPpacket::ipToInt(ipText);

    // Looked up again: the device may have dropped out while the sign-in dialog was open.
    const device_entry* entry = liveEntryOfCurrentRow();
    if (!entry)
        return;
    listData->showConfiguration(sure, address, entry->target);
}

// ---- device-list files -------------------------------------------------------------------------

void MainWindow::on_reserveBotton_clicked()
{
    QTableWidget* table = ui->tableWidget;
    QJsonArray rows;
    QJsonObject object;
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int c = 0; c < headerLabels.size(); ++c) {
            const QTableWidgetItem* item = table->item(row, c);
            object.insert(headerLabels.at(c), item ? item->data(Qt::DisplayRole).toString() : QString());
        }
        rows.append(object);
    }
    jsonfile::save(rows);
}

void MainWindow::on_loadBotton_clicked()
{
    const QJsonArray rows = jsonfile::load();
    if (rows.isEmpty())
        return;
    QTableWidget* table = ui->tableWidget;
    const int columns = headerLabels.size();
    for (const QJsonValue& element : rows) {
        const int p = table->rowCount();
        table->insertRow(p);
        loadedRows.append(p);
        const QJsonObject object = element.toObject();
        auto cell = [&](const QString& key) { return new QTableWidgetItem(object.value(key).toString()); };
        table->setItem(p, 6, cell(tr("网关")));
        table->setItem(p, 4, cell(tr("IP地址")));
        table->setItem(p, 3, cell(tr("版本号")));
        QTableWidgetItem* macItem = cell(QStringLiteral("MAC"));
        macItem->setData(kLoadedRole, true);
        table->setItem(p, kMacColumn, macItem);
        table->setItem(p, 5, cell(tr("子网掩码")));
        table->setItem(p, 1, cell(QStringLiteral("Device_name")));
        table->setItem(p, 2, cell(QStringLiteral("Model_number")));
        table->setItem(p, 0, new QTableWidgetItem(QString::number(p + 1)));
        for (int c = 0; c < columns; ++c) {
            QTableWidgetItem* item = table->item(p, c);
            item->setTextAlignment(Qt::AlignCenter);
            item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEditable));
        }
    }
    refreshPage();
}

void MainWindow::on_clearLoadBotton_clicked()
{
    if (loadedRows.isEmpty())
        return;
    // Remove exactly the rows that came from files, wherever discovery has moved them since.
    QTableWidget* table = ui->tableWidget;
    for (int row = table->rowCount() - 1; row >= 0; --row) {
        if (isLoadedRow(table, row))
            table->removeRow(row);
    }
    loadedRows.clear();
    renumberRows();
    reindexDiscoveredRows();
    refreshPage();
}

// ---- status and shutdown -----------------------------------------------------------------------

void MainWindow::showCaptureProblem(const QString& text)
{
    if (captureProblemShown)
        return;
    captureProblemShown = true;
    statusBar()->showMessage(text);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The configuration dialog is a window of its own; left open it would keep the program running.
    listData->configurationDialog()->close();
    listData->shutdown();
    event->accept();
}
