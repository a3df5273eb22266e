// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "adapterdialog.h"
#include "batchdialog.h"
#include "configcheck.h"
#include "configflow.h"
#include "deviceregistry.h"
#include "devicetable.h"
#include "form.h"
#include "freememory.h"
#include "historydialog.h"
#include "jsonfile.h"
#include "listdata.h"
#include "listloader.h"
#include "messagebox.h"
#include "paging.h"
#include "rowtooltip.h"
#include "safetextdelegate.h"
#include "screenadaptation.h"
#include "senddata.h"
#include "statusline.h"
#include "udppacket.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>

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

    m_table = new DeviceTable(table, headerLabels, this);
    // The status bar is there from the start, empty: the table and the buttons below it keep their
    // place when the first message comes.
    statusBar();
    m_status = new StatusLine(this);
    m_loader = new ListLoader(m_table, this);
    connect(m_loader, &ListLoader::rowsAdded, this, &MainWindow::refreshPage);
    connect(m_loader, &ListLoader::loaded, this, [this](const QString& message) {
        if (!message.isEmpty())
            m_status->show(message);
        releaseMemorySoon();
    });
    // Names, models and versions are what devices chose to send: painted so they cannot pass for
    // another text.
    auto* safeText = new SafeTextDelegate(table);
    for (int c = 1; c <= 3; ++c)
        table->setItemDelegateForColumn(c, safeText);
    listData = new listdata(this);
    connect(listData, &listdata::repeatData, this, &MainWindow::repeatRecv);
    connect(listData, &listdata::captureProblem, this, &MainWindow::showCaptureProblem);
    m_flow = new ConfigFlow(this, m_table, listData);
    connect(listData, &listdata::commandSent, this, &MainWindow::onCommandSent);
    connect(listData, &listdata::commandSettled, this, &MainWindow::onCommandSettled);
    connect(&listData->registry().addresses(), &AddressIndex::changed, this, &MainWindow::onConflictsChanged);
    connect(&listData->registry(), &DeviceRegistry::twoAnswerersChanged, this, &MainWindow::onConflictsChanged);
    connect(listData, &listdata::commandUnchanged, m_status, &StatusLine::commandUnchanged);

    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    modifyAction = new QAction(this);
    popupMenu = std::make_unique<QMenu>();
    modifyAction->setText(tr("修改配置"));
    connect(modifyAction, &QAction::triggered, this, &MainWindow::actionClick);
    m_assignAction = new QAction(tr("Assign addresses\u2026"), this);
    m_rebootAction = new QAction(tr("Reboot\u2026"), this);
    connect(m_assignAction, &QAction::triggered, this, [this] { openBatch(true); });
    connect(m_rebootAction, &QAction::triggered, this, [this] { openBatch(false); });
    m_openPageAction = new QAction(tr("Open web page"), this);
    connect(m_openPageAction, &QAction::triggered, this, &MainWindow::openDevicePage);
    m_openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    // Also a shortcut of the window, so the choice is at hand with an empty table.
    m_adaptersAction = new QAction(tr("Adapters\u2026"), this);
    m_adaptersAction->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_A));
    addAction(m_adaptersAction);
    connect(m_adaptersAction, &QAction::triggered, this, &MainWindow::openAdapters);
    // What history keeps: one device's events, every device's, and whether it is kept at all.
    m_historyAction = new QAction(tr("History\u2026"), this);
    connect(m_historyAction, &QAction::triggered, this, [this] { openHistory(m_menuMac); });
    m_changesAction = new QAction(tr("Changes\u2026"), this);
    m_changesAction->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_H));
    addAction(m_changesAction);
    connect(m_changesAction, &QAction::triggered, this, [this] { openHistory(QString()); });
    m_keepHistoryAction = new QAction(tr("Keep history"), this);
    m_keepHistoryAction->setCheckable(true);
    m_keepHistoryAction->setChecked(listData->historyEnabled());
    m_changesAction->setEnabled(listData->historyEnabled());
    connect(m_keepHistoryAction, &QAction::toggled, this, [this](bool keep) {
        listData->setHistoryEnabled(keep);
        m_historyAction->setEnabled(keep);
        m_changesAction->setEnabled(keep);
    });

    // The table's menu from the keyboard, on the current row.
    for (const QKeySequence& keys : {QKeySequence(Qt::SHIFT + Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
        auto* shortcut = new QShortcut(keys, table, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &MainWindow::showTableMenuFromKeyboard);
    }
    m_rowToolTip = new RowToolTip(m_table, listData, this);

    // Buttons that show only an icon, or a terse word, get a name and a tooltip of their own.
    const struct {
        QAbstractButton* button;
        QString name;
    } named[] = {
        {ui->toolButton_2, tr("Refresh the list")}, {ui->firstBotton, tr("First page")},
        {ui->upBotton, tr("Previous page")},        {ui->nextBotton, tr("Next page")},
        {ui->endBotton, tr("Last page")},
    };
    for (const auto& entry : named) {
        entry.button->setAccessibleName(entry.name);
        entry.button->setToolTip(entry.name);
    }
    labelRunButton();

    connect(listData, &listdata::discoveryScopeChanged, m_status, &StatusLine::discoveryScope);
    connect(listData, &listdata::devicesLeftWithAdapters, m_status, &StatusLine::devicesLeftWithAdapters);
    connect(m_status, &StatusLine::batchRequested, this, &MainWindow::showBatch);
    connect(listData, &listdata::historySaid, m_status, &StatusLine::show);
    m_status->discoveryScope(listData->discoveryScope());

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

MainWindow::~MainWindow()
{
    // A save that runs ends with its file written.
    finishSave();
}

QList<int> MainWindow::loadedRowPositions() const
{
    return m_table->loadedRows();
}

// ---- device rows -------------------------------------------------------------------------------

void MainWindow::beginRowBatch()
{
    if (m_rowBatchDepth++ == 0)
        m_rowsChanged = false;
    m_table->beginBatch();
}

void MainWindow::endRowBatch()
{
    m_table->endBatch();
    if (m_rowBatchDepth > 0 && --m_rowBatchDepth == 0) {
        if (m_rowsChanged) {
            m_rowsChanged = false;
            refreshPage();
        }
        if (m_conflictsPending)
            updateConflictMarks();
    }
}

qint64 MainWindow::newRowsCostNs(int rows) const
{
    return m_table->expectedAddNs(rows);
}

void MainWindow::singleRecv(const senddata& datas)
{
    m_table->addDevice(datas);
    // New rows of a batch are paged once, when the batch is done.
    if (m_rowBatchDepth > 0)
        m_rowsChanged = true;
    else
        refreshPage();
}

void MainWindow::repeatRecv(int count, const senddata& datas)
{
    Q_UNUSED(count)
    m_table->updateDevice(datas);
}

void MainWindow::stateChange(const QString& mac)
{
    m_table->removeDevice(mac);
    // The page count and the page buttons follow rows that leave as they follow rows that come.
    if (m_rowBatchDepth > 0)
        m_rowsChanged = true;
    else
        refreshPage();
}

void MainWindow::on_tableWidget_cellClicked(int row, int column)
{
    Q_UNUSED(column)
    m_flow->chooseRow(row);
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event)
{
    QTableWidget* table = ui->tableWidget;
    // The menu acts on the row under the pointer; from the keyboard, or from outside the rows, on the
    // highlighted row: never on a row chosen earlier that is no longer the one the user sees marked.
    int row = -1;
    if (event->reason() != QContextMenuEvent::Keyboard) {
        const QPoint at = table->viewport()->mapFromGlobal(event->globalPos());
        if (table->viewport()->rect().contains(at))
            row = table->rowAt(at.y());
    }
    const QList<QTableWidgetItem*> selected = table->selectedItems();
    if (row < 0 && !selected.isEmpty())
        row = table->selectionModel()->isRowSelected(table->currentRow(), QModelIndex()) ? table->currentRow()
                                                                                         : selected.first()->row();
    if (row >= 0)
        m_flow->chooseRow(row);
    if (selected.isEmpty())
        return;
    popupMenu->clear();
    // Several rows chosen: the actions for many devices; one row: the menu of one device.
    if (table->selectionModel()->selectedRows(DeviceTable::kMacColumn).size() > 1) {
        popupMenu->addAction(m_assignAction);
        popupMenu->addAction(m_rebootAction);
    } else {
        popupMenu->addAction(modifyAction);
        // Taken now: while the menu is open rows may come and go, and the row's place with them.
        m_menuPage = devicePage(row);
        m_openPageAction->setEnabled(m_menuPage.isValid());
        popupMenu->addAction(m_openPageAction);
        MacAddress mac{};
        m_menuMac = parseRowMac(m_table->macAt(row), mac) ? macText(mac) : QString();
        m_historyAction->setEnabled(listData->historyEnabled() && !m_menuMac.isEmpty());
        popupMenu->addAction(m_historyAction);
    }
    popupMenu->addSeparator();
    popupMenu->addAction(m_adaptersAction);
    popupMenu->addAction(m_changesAction);
    m_keepHistoryAction->setChecked(listData->historyEnabled());
    popupMenu->addAction(m_keepHistoryAction);
    // From the keyboard the menu opens at the row it acts on, not wherever the pointer rests.
    QPoint at = QCursor::pos();
    if (event->reason() == QContextMenuEvent::Keyboard && row >= 0) {
        const QRect rect = table->visualRect(table->model()->index(row, 0));
        at = table->viewport()->mapToGlobal(rect.isValid() ? rect.center() : QPoint());
    }
    popupMenu->exec(at);
    event->accept();
}

void MainWindow::showTableMenuFromKeyboard()
{
    QTableWidget* table = ui->tableWidget;
    // The current row is the one the menu is for: chosen, if the keyboard moved there without choosing.
    const int row = table->currentRow();
    // Selected as this row alone: the Shift held for Shift+F10 must not stretch a selection.
    if (row >= 0 && !table->selectionModel()->isRowSelected(row, QModelIndex()))
        table->selectionModel()->select(table->model()->index(row, 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    contextMenuEvent(&event);
}

QUrl MainWindow::devicePage(int row) const
{
    const device_entry* entry = listData->findEntry(m_table->macAt(row));
    if (!entry)
        return QUrl();
    const Ipv4Address address = Ipv4Address::fromBytes(entry->info.ip);
    if (!isUsableHostAddress(address, Ipv4Address::fromBytes(entry->info.netmask)))
        return QUrl();
    return QUrl(QStringLiteral("http://%1/").arg(address.toString()));
}

void MainWindow::openDevicePage()
{
    if (m_menuPage.isValid() && !m_openUrl(m_menuPage))
        m_status->show(tr("Could not open %1 in a web browser.").arg(m_menuPage.toString()));
}

// ---- adapters ----------------------------------------------------------------------------------

void MainWindow::openAdapters()
{
    auto* dialog = new AdapterDialog(listData->adapterRows(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this,
            [this, dialog] { listData->chooseAdapters(dialog->present(), dialog->unchecked()); });
    dialog->open();
}

// ---- paging ------------------------------------------------------------------------------------

void MainWindow::refreshPage()
{
    const int total = m_table->rowCount();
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
    m_table->showOnly(start, end);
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
    if (!m_table->loadedRows().isEmpty()) {
        MessageBox::warning(this, QStringLiteral("warning"), QStringLiteral("Please clear the load before sorting!"),
                            QMessageBox::Yes, QMessageBox::NoButton);
        return;
    }
    m_table->sort(col, sortAscending);
    sortAscending = !sortAscending;
    QHeaderView* header = ui->tableWidget->horizontalHeader();
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    for (int c = 4; c < headerLabels.size(); ++c)
        header->setSectionResizeMode(c, QHeaderView::Stretch);
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(3, QHeaderView::ResizeToContents);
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
    labelRunButton();
}

void MainWindow::labelRunButton()
{
    // The button says what a press does now.
    const QString name = listData->isRunning() ? tr("Stop discovery") : tr("Start discovery");
    ui->stop_startBotton->setAccessibleName(name);
    ui->stop_startBotton->setToolTip(name);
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
    Q_UNUSED(column)
    m_flow->chooseRow(row);
    if (!ui->tableWidget->selectedItems().isEmpty())
        actionClick();
}

void MainWindow::actionClick()
{
    m_flow->request();
}

// ---- device-list files -------------------------------------------------------------------------

void MainWindow::releaseMemorySoon()
{
    // After the user's action is done and the window has answered: the allocator keeps the pages of
    // a large table's file text otherwise.
    QTimer::singleShot(0, this, [] { releaseFreeMemory(); });
}

void MainWindow::on_reserveBotton_clicked()
{
    // One save at a time: a second one waits for the first to be on disk. A file still joining the
    // table joins it whole first: what was loaded is saved.
    finishSave();
    m_loader->finish();
    const QString name = jsonfile::saveName();
    if (name.isEmpty())
        return;
    // The cells' values are taken now; the file is made of them.
    const QVector<QVariant> cells = m_table->cells();
    const QStringList headers = m_table->headerLabels();
    if (m_table->rowCount() < kSaveInBackgroundRows) {
        QString message;
        jsonfile::saveTextTo(name, DeviceTable::jsonTextOf(headers, cells), m_table->rowCount(), &message);
        m_status->show(message);
        releaseMemorySoon();
        return;
    }
    // A large table is written on a thread of its own, so the table keeps filling meanwhile; the
    // file appears whole or not at all, and the status line says how it went.
    const int rows = m_table->rowCount();
    m_save = std::thread([this, name, headers, cells, rows] {
        QString message;
        jsonfile::saveTextTo(name, DeviceTable::jsonTextOf(headers, cells), rows, &message);
        QMetaObject::invokeMethod(
            this,
            [this, message] {
                finishSave();
                m_status->show(message);
                releaseMemorySoon();
            },
            Qt::QueuedConnection);
    });
}

void MainWindow::finishSave()
{
    if (m_save.joinable())
        m_save.join();
}

void MainWindow::on_loadBotton_clicked()
{
    // A large file joins the table in the background; the status line says when it is in.
    const QString name = jsonfile::loadName();
    if (!name.isEmpty())
        m_loader->load(name);
}

void MainWindow::on_clearLoadBotton_clicked()
{
    // Rows of a file still joining the table are cleared with the rest: the ones to come never do.
    m_loader->cancel();
    if (m_table->loadedRows().isEmpty())
        return;
    // Removes exactly the rows that came from files, wherever discovery has moved them since.
    m_table->clearLoaded();
    refreshPage();
    releaseMemorySoon();
}

// ---- status and shutdown -----------------------------------------------------------------------

void MainWindow::showCaptureProblem(const QString& text, const QString& details)
{
    m_status->captureProblem(text, details);
}

// ---- command outcomes and address conflicts ----------------------------------------------------

void MainWindow::onCommandSent(int id, CommandKind kind, const MacAddress& mac, const DeviceSettings& sent)
{
    m_status->commandSent(id, kind, mac, sent);
}

void MainWindow::onCommandSettled(const CommandOutcome& outcome)
{
    m_status->commandSettled(outcome);
}

void MainWindow::onConflictsChanged()
{
    // The marks of a batch are set once, when its rows are.
    m_conflictsPending = true;
    if (m_rowBatchDepth == 0)
        updateConflictMarks();
}

void MainWindow::updateConflictMarks()
{
    m_conflictsPending = false;
    DeviceRegistry& registry = listData->registry();
    m_table->updateAddressMarks(registry, registry.addresses().takeChanges(), registry.adapterCount() > 1);
    m_table->updateTwoAnswererMarks(registry, registry.takeTwoAnswererChanges());
    m_status->conflicts(registry.addresses().conflictCount());
}

void MainWindow::openHistory(const QString& mac)
{
    if (!listData->history())
        return;
    auto* dialog = new HistoryDialog(listData->history(), mac, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &HistoryDialog::said, m_status, &StatusLine::show);
    connect(dialog, &HistoryDialog::putBackRequested, m_flow, &ConfigFlow::putBack);
    dialog->show();
}

void MainWindow::openBatch(bool assignAddresses)
{
    // One batch at a time: one still running, or finished out of sight with its report unsaved, is
    // shown again rather than replaced.
    if (m_batch) {
        showBatch();
        return;
    }
    QList<int> rows;
    for (const QModelIndex& index : ui->tableWidget->selectionModel()->selectedRows(DeviceTable::kMacColumn))
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    QVector<MacAddress> devices;
    int loaded = 0;
    int noSingleDevice = 0;
    int silent = 0;
    for (const int row : rows) {
        MacAddress mac{};
        const QTableWidgetItem* cell = ui->tableWidget->item(row, DeviceTable::kMacColumn);
        if (m_table->isLoadedRow(row))
            ++loaded;
        else if (!cell || !parseRowMac(cell->text(), mac) || !isUnicastMac(mac))
            ++noSingleDevice;
        else if (!listData->findEntry(mac))
            ++silent;
        else
            devices << mac;
    }
    QStringList why;
    if (loaded > 0)
        why << tr("%n loaded from a file", nullptr, loaded);
    if (noSingleDevice > 0)
        why << tr("%n with a MAC that names no single device", nullptr, noSingleDevice);
    if (silent > 0)
        why << tr("%n no longer answering", nullptr, silent);
    const QString leftOut = why.isEmpty()
                                ? QString()
                                : tr("%n selected row(s) left out: ", nullptr, loaded + noSingleDevice + silent) +
                                      why.join(QStringLiteral(", ")) + QLatin1Char('.');
    if (devices.isEmpty()) {
        m_status->show(leftOut);
        return;
    }
    auto* dialog = new BatchDialog(assignAddresses ? BatchDialog::Mode::AssignAddresses : BatchDialog::Mode::Reboot,
                                   listData, devices, leftOut, this);
    connect(dialog, &BatchDialog::said, m_status, [this, dialog](const QString& text) {
        m_status->show(text);
        if (!dialog->isVisible())
            m_status->batchInBackground(dialog->progressText());
    });
    auto inBackground = [this, dialog] { m_status->batchInBackground(dialog->progressText()); };
    connect(dialog, &BatchDialog::wentToBackground, m_status, inBackground);
    connect(dialog, &BatchDialog::progressed, m_status, inBackground);
    connect(dialog, &QObject::destroyed, m_status, &StatusLine::batchShown);
    m_batch = dialog;
    dialog->show();
}

void MainWindow::showBatch()
{
    if (!m_batch)
        return;
    m_status->batchShown();
    m_batch->show();
    m_batch->raise();
    m_batch->activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The configuration dialog is a window of its own; left open it would keep the program running.
    listData->configurationDialog()->close();
    listData->shutdown();
    m_loader->cancel();
    finishSave();
    event->accept();
}
