// SPDX-License-Identifier: GPL-3.0-or-later
#include "batchdialog.h"

#include "changerun.h"
#include "devicelist.h"
#include "deviceregistry.h"
#include "displaytext.h"
#include "listdata.h"
#include "outcometext.h"
#include "planschema.h"

#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QStyle>
#include <QTreeWidget>
#include <QUuid>
#include <QVBoxLayout>

namespace {

// Plans a batch of address changes or reboots, previews it row by row and sends the rows the user
// leaves ticked. Every change of the inputs or of the device order leads to replan(), which checks
// the plan against the device registry and fills m_rows; the preview, the ticks and the saved
// files are all drawn from there. send() plans again with the credentials, freezes the inputs and
// hands the chosen rows to a ChangeRun, whose results are copied back into m_rows. The run is kept
// after it ends, so one dialog sends at most once. Closing during a run only hides the dialog.
enum Column {
    MacColumn,
    AddressColumn,
    NetmaskColumn,
    GatewayColumn,
    NameColumn,
    CheckColumn,
    StatusColumn,
    ColumnCount
};

// Holds macKey() of the row's device in the MAC column. The key travels with the item when it is
// dragged, so the device order and the ticks can be read from the tree without relying on row
// numbers.
constexpr int kMacRole = Qt::UserRole + 1;
// A field column is never cut narrower than this to keep Check and Status in view.
constexpr int kNarrowestField = 110;
// Check is a stretching column and gets no width of its own; this is the room fitColumns() sets
// aside for it.
constexpr int kNarrowestCheck = 120;

// One field of a row: the value it keeps, or "old → new" when the plan changes it.
QString fieldText(const QString& now, const QString& wanted, bool changes)
{
    return changes ? now + QStringLiteral(" \u2192 ") + wanted : now;
}

// The answer the next chooseFile() gives instead of opening a file dialog. The flag is separate
// from the name because an empty name is an answer too: it has the same effect as cancelling the
// file dialog.
QString nextFileName;
bool nextFileNameSet = false;

} // namespace

// Holds for one save only and is shared by all dialogs, since the name is kept per process:
// whichever dialog saves first uses it up.
void BatchDialog::setNextFileName(const QString& name)
{
    nextFileName = name;
    nextFileNameSet = true;
}

// build() has to come first, as everything after it writes to widgets it creates. The last step
// plans directly instead of through the timer, so the preview is filled before the dialog is
// shown.
BatchDialog::BatchDialog(Mode mode, listdata* aggregator, const QVector<MacAddress>& devices, const QString& leftOut,
                         QWidget* parent)
    : QDialog(parent), m_mode(mode), m_aggregator(aggregator), m_devices(devices)
{
    setWindowTitle(mode == Mode::AssignAddresses ? tr("Assign addresses") : tr("Reboot devices"));
    build();
    m_leftOut->setText(leftOut);
    m_leftOut->setVisible(!leftOut.isEmpty());
    // The first device's netmask and gateway are the likely ones for all of them.
    if (m_mode == Mode::AssignAddresses && m_aggregator && !m_devices.isEmpty()) {
        if (const device_entry* first = m_aggregator->registry().find(m_devices.first())) {
            m_netmask->setText(Ipv4Address::fromBytes(first->info.netmask).toString());
            m_gateway->setText(Ipv4Address::fromBytes(first->info.gateway).toString());
        }
    }
    m_replanTimer.setSingleShot(true);
    m_replanTimer.setInterval(150);
    connect(&m_replanTimer, &QTimer::timeout, this, &BatchDialog::replan);
    replan();
}

// Defaulted here, where changerun.h is included, so that ChangeRun is a complete type when m_run
// is destroyed.
BatchDialog::~BatchDialog() = default;

// False both before sending and after the run has ended. To ask whether anything was ever sent,
// test m_run itself, which stays set for the report.
bool BatchDialog::running() const
{
    return m_run && !m_run->finished();
}

void BatchDialog::build()
{
    auto* layout = new QVBoxLayout(this);
    m_leftOut = new QLabel(this);
    m_leftOut->setObjectName(QStringLiteral("leftOutLabel"));
    m_leftOut->setWordWrap(true);
    layout->addWidget(m_leftOut);

    auto* inputs = new QFormLayout;
    // Each text field made here replans on every edit, including the values the constructor puts
    // in. The object name is set from a plain Latin-1 literal.
    auto lineEdit = [this](const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        connect(edit, &QLineEdit::textChanged, this, &BatchDialog::replanSoon);
        return edit;
    };
    m_start = lineEdit("startEdit");
    m_netmask = lineEdit("netmaskEdit");
    m_gateway = lineEdit("gatewayEdit");
    m_pattern = lineEdit("patternEdit");
    m_pattern->setPlaceholderText(tr("empty: each device keeps its name"));
    m_pattern->setToolTip(tr("{n} counts from the number below, {mac} gives the last three bytes of the MAC"));
    m_startNumber = new QSpinBox(this);
    m_startNumber->setObjectName(QStringLiteral("startNumberBox"));
    m_startNumber->setRange(0, 999999);
    m_startNumber->setValue(1);
    connect(m_startNumber, QOverload<int>::of(&QSpinBox::valueChanged), this, &BatchDialog::replanSoon);
    if (m_mode == Mode::AssignAddresses) {
        inputs->addRow(tr("Start address"), m_start);
        inputs->addRow(tr("Netmask"), m_netmask);
        inputs->addRow(tr("Gateway"), m_gateway);
        inputs->addRow(tr("Names"), m_pattern);
        inputs->addRow(tr("Count from"), m_startNumber);
    } else {
        // The fields exist in reboot mode too, only hidden and outside the form, so replanning and
        // send() can use the pointers without asking for the mode.
        for (QWidget* w :
             {static_cast<QWidget*>(m_start), static_cast<QWidget*>(m_netmask), static_cast<QWidget*>(m_gateway),
              static_cast<QWidget*>(m_pattern), static_cast<QWidget*>(m_startNumber)})
            w->hide();
    }
    layout->addLayout(inputs);

    m_preview = new QTreeWidget(this);
    m_preview->setObjectName(QStringLiteral("previewTree"));
    m_preview->setColumnCount(ColumnCount);
    m_preview->setHeaderLabels(
        {tr("MAC"), tr("Address"), tr("Netmask"), tr("Gateway"), tr("Name"), tr("Check"), tr("Status")});
    // Cut from the left: of "old → new" the new value stays in sight.
    m_preview->setTextElideMode(Qt::ElideLeft);
    m_preview->setRootIsDecorated(false);
    m_preview->setUniformRowHeights(true);
    m_preview->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Rows are dragged into the order the addresses are given in.
    m_preview->setDragDropMode(QAbstractItemView::InternalMove);
    m_preview->setDefaultDropAction(Qt::MoveAction);
    // Widths are set once per plan: fitting them to the contents at every change of a row costs a look
    // at every row, and a thousand rows change during a run. Check takes what is left, Status keeps
    // its width, and both stay in view.
    m_preview->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_preview->header()->setSectionResizeMode(CheckColumn, QHeaderView::Stretch);
    m_preview->header()->setStretchLastSection(false);
    // Filling the tree inserts rows as well, and m_filling tells that apart from a drop by the
    // user.
    connect(m_preview->model(), &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_filling)
            return;
        // A drop: the devices take the order the rows now show.
        QVector<MacAddress> order;
        for (int i = 0; i < m_preview->topLevelItemCount(); ++i)
            order << macFromKey(m_preview->topLevelItem(i)->data(MacColumn, kMacRole).toULongLong());
        // A drop of several rows can pass through states in which some are out of the tree. Only
        // when the count is whole again is the order taken over; a partial one would lose devices
        // from the batch.
        if (order.size() == m_devices.size()) {
            m_devices = order;
            replanSoon();
        }
    });
    // Ticks are kept in m_ticks by device and not in the tree, because showRows() throws all items
    // away on every replan. Changes to columns other than MAC are not ticks, and those showRow()
    // makes itself are shut out by m_filling.
    connect(m_preview, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (m_filling || column != MacColumn)
            return;
        const int index = m_preview->indexOfTopLevelItem(item);
        if (index < 0 || index >= m_rows.size())
            return;
        // The tick holds for the warnings the user sees now, and no others.
        m_ticks.insert(item->data(MacColumn, kMacRole).toULongLong(),
                       Tick{item->checkState(MacColumn) == Qt::Checked, warningsOf(m_rows.at(index))});
        // Redrawn through included(), so the check mark shows what would really be sent rather
        // than just what was clicked.
        showRow(index);
    });
    layout->addWidget(m_preview, 1);

    auto* order = new QHBoxLayout;
    m_up = new QPushButton(tr("Move up"), this);
    m_up->setObjectName(QStringLiteral("upButton"));
    m_down = new QPushButton(tr("Move down"), this);
    m_down->setObjectName(QStringLiteral("downButton"));
    m_savePlan = new QPushButton(tr("Save plan\u2026"), this);
    m_savePlan->setObjectName(QStringLiteral("savePlanButton"));
    connect(m_up, &QPushButton::clicked, this, [this] { moveSelected(-1); });
    connect(m_down, &QPushButton::clicked, this, [this] { moveSelected(1); });
    connect(m_savePlan, &QPushButton::clicked, this, &BatchDialog::savePlan);
    order->addWidget(m_up);
    order->addWidget(m_down);
    order->addStretch(1);
    order->addWidget(m_savePlan);
    layout->addLayout(order);

    auto* signIn = new QFormLayout;
    m_user = new QLineEdit(this);
    m_user->setObjectName(QStringLiteral("userEdit"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("passwordEdit"));
    m_password->setEchoMode(QLineEdit::Password);
    // No input method editor: what is typed is exactly what is compared.
    m_user->setAttribute(Qt::WA_InputMethodEnabled, false);
    m_password->setAttribute(Qt::WA_InputMethodEnabled, false);
    signIn->addRow(tr("User name"), m_user);
    signIn->addRow(tr("Password"), m_password);
    layout->addLayout(signIn);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_progress->setValue(0);
    layout->addWidget(m_progress);

    auto* buttons = new QHBoxLayout;
    m_saveReport = new QPushButton(tr("Save report\u2026"), this);
    m_saveReport->setObjectName(QStringLiteral("saveReportButton"));
    m_saveReport->setEnabled(false);
    m_send = new QPushButton(m_mode == Mode::AssignAddresses ? tr("Send") : tr("Reboot"), this);
    m_send->setObjectName(QStringLiteral("sendButton"));
    // A shortcut no field takes as text, in either language: Ctrl+Return (or Ctrl+Enter on the keypad).
    m_send->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    auto* keypadSend = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    // The click goes through the button, so the keypad shortcut does nothing while the button is
    // disabled, just like a mouse click.
    connect(keypadSend, &QShortcut::activated, m_send, [this] { m_send->animateClick(); });
    m_send->setToolTip(tr("Send to the ticked devices (Ctrl+Return)"));
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(m_saveReport, &QPushButton::clicked, this, &BatchDialog::saveReport);
    connect(m_send, &QPushButton::clicked, this, &BatchDialog::send);
    // One button with two jobs: during a run it cancels the run and leaves the dialog open,
    // otherwise it closes. close() ends in done() by way of QDialog::reject(), as Escape does, so
    // the credentials are cleared on either path.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (running())
            m_run->cancel();
        else
            close();
    });
    buttons->addWidget(m_saveReport);
    buttons->addStretch(1);
    buttons->addWidget(m_send);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    // No button is the default, and Return presses none (keyPressEvent): sending is a deliberate click
    // or Ctrl+Return. Escape closes, as Cancel does.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // Wide enough for every column of a typical plan, on any screen that can show it.
    QSize size(1120, 640);
    if (const QScreen* screen = this->screen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    // On a screen with 1024 by 728 available, nine tenths are 922 by 655, so the dialog opens at
    // 922 by 640: each side is limited on its own.
    resize(size);
}

// Swallows Return and Enter without Ctrl, which QDialog would otherwise use to press a default
// button. All other keys, Escape among them, go on to QDialog.
void BatchDialog::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & Qt::ControlModifier)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Each call restarts the 150 ms wait, so a burst of typing is planned once, after the last key.
// Once a run exists the plan is frozen, and that holds after the run has ended too.
void BatchDialog::replanSoon()
{
    if (!m_run)
        m_replanTimer.start();
}

// Rebuilds m_rows and the preview from the inputs and from what the registry knows now, without
// credentials. Returns how many stored ticks were dropped because their row's warnings changed;
// send() stops on any number above zero. Does nothing and returns 0 once a run exists, since
// m_rows then holds results.
int BatchDialog::replan()
{
    if (m_run || !m_aggregator)
        return 0;
    // Replies still waiting are taken in first, so the rows are checked against the latest known
    // state of each device.
    m_aggregator->drainReplies();
    const DeviceRegistry& registry = m_aggregator->registry();
    if (m_mode == Mode::Reboot) {
        QVector<PlanRow> rows;
        for (int i = 0; i < m_devices.size(); ++i) {
            PlanRow row;
            row.line = i + 1;
            row.mac = m_devices.at(i);
            row.action = PlanRow::Action::Reboot;
            rows << row;
        }
        m_rows = planRows(registry, rows, nullptr);
    } else {
        AddressAssignment assignment;
        // Only the start address decides whether there is anything to plan. Netmask and gateway
        // that do not parse are passed on as text further down, so the row checks can name them.
        const bool startGiven = Ipv4Address::parse(m_start->text(), assignment.start);
        Ipv4Address::parse(m_netmask->text(), assignment.netmask);
        Ipv4Address::parse(m_gateway->text(), assignment.gateway);
        assignment.namePattern = m_pattern->text();
        assignment.startNumber = m_startNumber->value();
        QVector<PlanRow> rows = assignAddresses(m_devices, assignment);
        if (!startGiven) {
            // Nothing to plan yet: the devices as they are.
            for (PlanRow& row : rows)
                row.ip = row.netmask = row.gateway = row.name = QString();
        } else {
            // What the checks say of each field as typed, not of a stand-in.
            for (PlanRow& row : rows) {
                row.netmask = m_netmask->text().trimmed();
                row.gateway = m_gateway->text().trimmed();
            }
        }
        m_rows = planRows(registry, rows, nullptr);
        if (!startGiven) {
            // Devices that were found get the hint in place of their own result. Those that were
            // not found keep theirs, as a start address would not help them.
            for (RowPlan& plan : m_rows) {
                if (plan.found) {
                    plan.reason = RowReason::UnusableAddress;
                    plan.text = tr("give a start address");
                }
            }
        }
    }
    // A tick given for other warnings than the row has now no longer holds.
    int cleared = 0;
    // Unticking is stored the same way, so a row the user took out also loses that choice, and
    // counts here, when its warnings change.
    for (const RowPlan& plan : qAsConst(m_rows)) {
        const auto tick = m_ticks.find(macKey(plan.row.mac));
        if (tick != m_ticks.end() && tick->warnings != warningsOf(plan)) {
            m_ticks.erase(tick);
            ++cleared;
        }
    }
    showRows();
    return cleared;
}

// Lists the warnings a tick has to answer for, in a fixed order, because ticks are matched by
// comparing whole lists. The text of a clash, or of an unusable address that can be forced, comes
// first, then the notes, then the subnet warning. Reads the start and netmask fields live; send()
// disables them, so the list does not shift with the inputs during a run.
QStringList BatchDialog::warningsOf(const RowPlan& plan) const
{
    QStringList warnings;
    if (plan.reason == RowReason::Clash || (plan.reason == RowReason::UnusableAddress && plan.forceable))
        warnings << plan.text;
    warnings << plan.notes;
    if (m_mode == Mode::AssignAddresses && plan.hasWanted) {
        AddressAssignment assignment;
        Ipv4Address::parse(m_start->text(), assignment.start);
        Ipv4Address::parse(m_netmask->text(), assignment.netmask);
        if (pastTheSubnet(plan.wanted.ip, assignment))
            warnings << tr("the addresses run past the subnet");
    }
    return warnings;
}

// Decides whether row index goes out; the check marks, the Send button, send() and savePlan() all
// ask here. A row with a clash that can be forced is out at first and in once ticked. If its
// warning text then changes, the stored tick no longer matches and the row is out again. A row
// that neither sends nor can be forced stays out whatever was ticked.
bool BatchDialog::included(int index) const
{
    const RowPlan& plan = m_rows.at(index);
    const QStringList warnings = warningsOf(plan);
    const bool warned = !warnings.isEmpty();
    const bool sendable = plan.sends() || (warned && plan.forceable);
    if (!sendable)
        return false;
    // A row with a warning is left out unless ticked; any other is in unless unticked.
    const auto tick = m_ticks.constFind(macKey(plan.row.mac));
    if (tick != m_ticks.constEnd() && tick->warnings == warnings)
        return tick->on;
    return !warned;
}

// Replaces all items, so selection and item pointers from before are gone afterwards. Tree row i
// then stands for m_rows[i], which showRow() and the tick handler rely on.
void BatchDialog::showRows()
{
    m_filling = true;
    m_preview->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i) {
        auto* item = new QTreeWidgetItem;
        // Without the drop flag an item cannot take another as its child, so a dragged row lands
        // between rows and the tree stays flat.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsUserCheckable);
        item->setData(MacColumn, kMacRole, macKey(m_rows.at(i).row.mac));
        items << item;
    }
    m_preview->addTopLevelItems(items);
    m_filling = false;
    // The items must be in the tree before this, as showRow() looks each up by its index.
    for (int i = 0; i < m_rows.size(); ++i)
        showRow(i);
    fitColumns();
    int sendable = 0;
    for (int i = 0; i < m_rows.size(); ++i)
        sendable += included(i) ? 1 : 0;
    m_send->setEnabled(!m_run && sendable > 0);
    m_savePlan->setEnabled(!m_run && sendable > 0);
}

// Every word showRow() can put in the Status column. A new status has to be added here as well, or
// fitColumns() will not leave room for it.
QStringList BatchDialog::statusWords()
{
    return {tr("waiting"),
            tr("applied"),
            tr("other values"),
            tr("answers as before"),
            tr("did not confirm"),
            tr("replaced"),
            tr("wrong credentials: not sent"),
            tr("to be sent"),
            tr("not sent"),
            tr("left out")};
}

// Fits the columns to their contents, then shrinks the four field columns if Check would get less
// than its reserve. With 1000 of room, MAC 140 and Status 200, the fixed part is 460 and 540 is
// left. Fields of 200, 120, 120 and 160 make 600, so the share is 0.9 and they become 180, 110,
// 110 and 144: the two middle ones would be 108 but stop at the floor. The 4 too many come out of
// Check.
void BatchDialog::fitColumns()
{
    QHeaderView* header = m_preview->header();
    for (int column = 0; column < StatusColumn; ++column) {
        if (column != CheckColumn)
            m_preview->resizeColumnToContents(column);
    }
    // Status is as wide as its longest word with its icon from the start, so it never moves or cuts.
    int status = header->fontMetrics().horizontalAdvance(m_preview->headerItem()->text(StatusColumn));
    for (const QString& word : statusWords())
        status = std::max(status, m_preview->fontMetrics().horizontalAdvance(word) +
                                      style()->pixelMetric(QStyle::PM_SmallIconSize) + 4);
    header->resizeSection(StatusColumn, status + 2 * style()->pixelMetric(QStyle::PM_HeaderMargin) + 8);
    // Check and Status stay in view: the field columns give way, down to a floor, and their cells
    // are elided in the middle with the whole text in their tooltips.
    const int room = m_preview->viewport()->width();
    const int fixed = header->sectionSize(MacColumn) + header->sectionSize(StatusColumn) + kNarrowestCheck;
    int fields = 0;
    for (int column = AddressColumn; column <= NameColumn; ++column)
        fields += header->sectionSize(column);
    // The second test also keeps the division below from meeting a zero.
    if (fixed + fields <= room || fields <= 0)
        return;
    // On a small screen the floor gives way too: Check and Status in view come first.
    const int floor = std::max(40, std::min(kNarrowestField, (room - fixed) / 4));
    const double share = double(std::max(room - fixed, 4 * floor)) / fields;
    for (int column = AddressColumn; column <= NameColumn; ++column)
        header->resizeSection(column, std::max(floor, int(header->sectionSize(column) * share)));
}

// Draws one row from m_rows and, once there is a run, from its outcome. Before sending, Check
// tells what the plan says and the tick box is live; afterwards Status tells how the row fared.
// Calling it again for the same row is harmless, as each call sets the cells anew.
void BatchDialog::showRow(int index)
{
    QTreeWidgetItem* item = m_preview->topLevelItem(index);
    if (!item || index >= m_rows.size())
        return;
    // The writes below would otherwise come back through itemChanged as ticks of the user. The old
    // value is put back at the end instead of false, so a caller that had set the flag keeps it.
    const bool was = m_filling;
    m_filling = true;
    const RowPlan& plan = m_rows.at(index);
    item->setText(MacColumn, macText(plan.row.mac));
    // One column per field: what changes reads "old → new", what stays is shown quietly.
    const bool changes = m_mode == Mode::AssignAddresses && plan.hasWanted;
    const struct {
        Column column;
        QString now;
        QString wanted;
    } fields[] = {
        {AddressColumn, plan.current.ip.toString(), plan.wanted.ip.toString()},
        {NetmaskColumn, plan.current.netmask.toString(), plan.wanted.netmask.toString()},
        {GatewayColumn, plan.current.gateway.toString(), plan.wanted.gateway.toString()},
        {NameColumn, visibleText(plan.current.name()), visibleText(plan.wanted.name())},
    };
    const QBrush quiet = palette().brush(QPalette::Disabled, QPalette::Text);
    for (const auto& field : fields) {
        const bool changed = changes && field.now != field.wanted;
        const QString text = !plan.found && field.column == AddressColumn ? tr("not answering")
                             : plan.found                                 ? fieldText(field.now, field.wanted, changed)
                                                                          : QString();
        item->setText(field.column, text);
        item->setToolTip(field.column, text);
        // An empty variant removes the row's own colour, so a changed value stands out in the
        // normal text colour against the dimmed ones.
        item->setData(field.column, Qt::ForegroundRole, changed ? QVariant() : QVariant(quiet));
    }
    QString status;
    // Stands for "no icon" until a case below picks one; it is never passed to standardIcon().
    QStyle::StandardPixmap icon = QStyle::SP_CustomBase;
    if (m_run) {
        // m_rows and the run are numbered differently, as the run knows only the chosen rows. A
        // row without a run index was not handed over at all, which is why it reads "left out" and
        // not "not sent".
        const int runIndex = m_runIndexOf.value(index, -1);
        if (runIndex < 0) {
            status = tr("left out");
        } else {
            const CommandOutcome* outcome = m_run->outcome(runIndex);
            switch (plan.reason) {
            case RowReason::Waiting:
                status = tr("waiting");
                icon = QStyle::SP_BrowserReload;
                break;
            case RowReason::Applied:
                status = tr("applied");
                icon = QStyle::SP_DialogApplyButton;
                break;
            case RowReason::OtherValues:
                status = tr("other values");
                icon = QStyle::SP_MessageBoxWarning;
                break;
            case RowReason::AsBefore:
                status = tr("answers as before");
                icon = QStyle::SP_MessageBoxWarning;
                break;
            case RowReason::NotConfirmed:
                // A command pushed aside by another one is also unconfirmed; the outcome tells the
                // two apart, and it can be null.
                status = outcome && outcome->result == CommandResult::Replaced ? tr("replaced") : tr("did not confirm");
                icon = QStyle::SP_MessageBoxCritical;
                break;
            case RowReason::WrongCredentials:
                status = tr("wrong credentials: not sent");
                icon = QStyle::SP_DialogCancelButton;
                break;
            case RowReason::Planned:
                status = tr("to be sent");
                break;
            // Reasons without a case of their own read "not sent"; the tooltip gives the plan's
            // text where there is one.
            default:
                status = tr("not sent");
                icon = QStyle::SP_DialogCancelButton;
                break;
            }
        }
        // What the row was sent through stays in sight beside how it ended.
        const QStringList warnings = warningsOf(plan);
        item->setText(CheckColumn,
                      warnings.isEmpty() ? QString() : QStringLiteral("\u26A0 ") + warnings.join(QStringLiteral("; ")));
        item->setText(StatusColumn, status);
        item->setIcon(StatusColumn, icon == QStyle::SP_CustomBase ? QIcon() : style()->standardIcon(icon));
        item->setToolTip(StatusColumn, plan.text.isEmpty() ? status : plan.text);
        // Clearing the check state takes the box itself away, so no tick can be changed once the
        // rows are sent.
        item->setData(MacColumn, Qt::CheckStateRole, QVariant());
    } else {
        const QStringList warnings = warningsOf(plan);
        const bool sendable = plan.sends() || (!warnings.isEmpty() && plan.forceable);
        QString check;
        if (!sendable)
            check = plan.text;
        else if (warnings.isEmpty())
            check = QStringLiteral("\u2713");
        else
            check = QStringLiteral("\u26A0 ") + warnings.join(QStringLiteral("; "));
        item->setText(CheckColumn, check);
        item->setToolTip(CheckColumn, check);
        item->setText(StatusColumn, QString());
        item->setIcon(StatusColumn, QIcon());
        item->setCheckState(MacColumn, included(index) ? Qt::Checked : Qt::Unchecked);
        // A row that cannot be sent even by force is greyed out and its box cannot be ticked;
        // Check says why.
        item->setDisabled(!sendable);
    }
    m_filling = was;
}

// Moves the selected rows one place up or down, keeping their order among themselves. If the
// outermost one is already at the edge nothing moves, as the others would otherwise close up on
// it.
void BatchDialog::moveSelected(int step)
{
    if (m_run)
        return;
    QList<int> rows;
    for (QTreeWidgetItem* item : m_preview->selectedItems())
        rows << m_preview->indexOfTopLevelItem(item);
    std::sort(rows.begin(), rows.end());
    if (rows.isEmpty() || (step < 0 && rows.first() == 0) || (step > 0 && rows.last() == m_devices.size() - 1))
        return;
    // Moving down starts with the lowest row. With A B C D and B, C selected, swapping C with D
    // and then B with D gives A D B C; starting with B would give A C D B and tear the two apart.
    if (step > 0)
        std::reverse(rows.begin(), rows.end());
    for (const int row : rows)
        m_devices.swapItemsAt(row, row + step);
    // Planned at once and not through the timer, because the rows have to be in their new places
    // before they are selected again below.
    replan();
    for (const int row : rows)
        m_preview->topLevelItem(row + step)->setSelected(true);
}

// Checks the sign-in name, plans again, picks the rows, tests the credentials and only then
// freezes the dialog and starts the run. Each early return before that leaves m_run unset, so the
// user can correct the input and send again.
void BatchDialog::send()
{
    if (m_run || !m_aggregator)
        return;
    if (m_user->text().isEmpty()) {
        QMessageBox::information(this, QStringLiteral("Prompt"), QStringLiteral("Please enter the username first"),
                                 QMessageBox::Yes);
        return;
    }
    // Planned once more against the devices as they answer now: a tick that was given for other
    // warnings than a row has now is no reason to send it, so the user looks again first.
    if (const int cleared = replan(); cleared > 0) {
        QMessageBox::information(this, tr("Check the plan again"),
                                 tr("The warnings of %n row(s) changed since you ticked them. Look at them, and tick "
                                    "them again to send them anyway.",
                                    nullptr, cleared),
                                 QMessageBox::Ok);
        return;
    }
    // The rows that go, each compared with the credentials its device reports, as one sign-in would.
    QVector<int> chosen;
    QVector<PlanRow> rows;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (!included(i))
            continue;
        chosen << i;
        rows << m_rows.at(i).row;
    }
    const Credentials credentials{m_user->text(), m_password->text()};
    const DeviceRegistry& registry = m_aggregator->registry();
    auto plan = [&] { return planRows(registry, rows, &credentials); };
    // Each warned row is forced only past the very warnings the user ticked it for.
    QVector<RowPlan> plans = plan();
    for (int k = 0; k < chosen.size(); ++k) {
        const QStringList warnings = warningsOf(plans.at(k));
        rows[k].force = !warnings.isEmpty() && warnings == warningsOf(m_rows.at(chosen.at(k)));
    }
    plans = plan();
    const bool anySigned = std::any_of(plans.begin(), plans.end(),
                                       [](const RowPlan& plan) { return plan.reason != RowReason::WrongCredentials; });
    // Stops only when every row fails the credentials. If just some do, the run goes ahead and
    // those rows show it in their status.
    if (!anySigned) {
        QMessageBox::warning(this, QCoreApplication::translate("password", "警告"),
                             QCoreApplication::translate("password", "你的用户名或密码错误，请重试"), QMessageBox::Yes);
        m_password->clear();
        return;
    }
    // The password is already in credentials and the plans are made, so the field need not hold it
    // during the run.
    m_password->clear();
    for (int k = 0; k < chosen.size(); ++k)
        m_rows[chosen.at(k)] = plans.at(k);
    m_sentRows = chosen;
    // The reverse of m_sentRows: of four rows with 0 and 2 chosen, m_sentRows is {0, 2} and this
    // is {0, -1, 1, -1}. Both must be filled before m_run is set, because showRow() reads them as
    // soon as a run exists.
    m_runIndexOf = QVector<int>(m_rows.size(), -1);
    for (int k = 0; k < chosen.size(); ++k)
        m_runIndexOf[chosen.at(k)] = k;
    for (QWidget* input :
         {static_cast<QWidget*>(m_start), static_cast<QWidget*>(m_netmask), static_cast<QWidget*>(m_gateway),
          static_cast<QWidget*>(m_pattern), static_cast<QWidget*>(m_startNumber), static_cast<QWidget*>(m_user),
          static_cast<QWidget*>(m_password), static_cast<QWidget*>(m_up), static_cast<QWidget*>(m_down),
          static_cast<QWidget*>(m_send), static_cast<QWidget*>(m_savePlan)})
        input->setEnabled(false);
    // A row dragged now would no longer stand at its index in m_rows, and results would be drawn
    // in the wrong place.
    m_preview->setDragDropMode(QAbstractItemView::NoDragDrop);
    m_progress->setRange(0, int(chosen.size()));
    m_progress->setValue(0);

    // The callback holds its own copy of m_aggregator instead of reaching through the dialog, and
    // tests it on each call.
    m_run = std::make_unique<ChangeRun>(m_aggregator->registry(), [aggregator = m_aggregator] {
        if (aggregator)
            aggregator->drainReplies();
    });
    m_run->setOrigin(CommandOrigin{QStringLiteral("batch"), QUuid::createUuid().toString(QUuid::WithoutBraces)});
    // Connected before start(), so no change is missed, however early it comes. While the dialog
    // is hidden, progressed() tells whoever shows the progress elsewhere to ask progressText()
    // again.
    connect(m_run.get(), &ChangeRun::rowChanged, this, [this](int runIndex) {
        const int index = m_sentRows.at(runIndex);
        m_rows[index] = m_run->rows().at(runIndex);
        showRow(index);
        m_progress->setValue(m_run->settledCount());
        if (!isVisible())
            emit progressed();
    });
    connect(m_run.get(), &ChangeRun::finishedAll, this, &BatchDialog::onRunFinished);
    // With m_run set, this turns every row from tick boxes to status words, including the rows
    // left out, for which the run will never report a change.
    for (int i = 0; i < m_rows.size(); ++i)
        showRow(i);
    m_run->start(plans, ChangeRun::Deadlines{DeviceRegistry::kConfirmMs, DeviceRegistry::kRebootConfirmMs});
}

void BatchDialog::onRunFinished()
{
    m_progress->setValue(m_progress->maximum());
    m_saveReport->setEnabled(true);
    m_cancel->setText(tr("Close"));
    // Out of sight or not, the dialog stays with its report until the user closes it.
    emit said(summary());
}

// Follows the three stages of the dialog: the bare title before sending, the count of settled rows
// during the run, the summary afterwards.
QString BatchDialog::progressText() const
{
    const QString title = m_mode == Mode::AssignAddresses ? tr("Assign addresses") : tr("Reboot devices");
    if (!m_run)
        return title;
    if (!m_run->finished())
        return tr("%1: %2 of %3 settled\u2026").arg(title).arg(m_run->settledCount()).arg(m_run->rows().size());
    return summary();
}

// Counts how the sent rows ended. Five rows with three sent, two applied and one unconfirmed, give
// "Assign addresses: 2 applied, 1 did not confirm, 2 left out." The applied count is there even at
// zero, so the sentence is never empty. A row still waiting counts as unconfirmed.
QString BatchDialog::summary() const
{
    int applied = 0;
    int other = 0;
    int notConfirmed = 0;
    int notSent = 0;
    int unchanged = 0;
    for (int index : m_sentRows) {
        switch (m_rows.at(index).reason) {
        case RowReason::Applied:
            ++applied;
            break;
        case RowReason::Unchanged:
            ++unchanged;
            break;
        case RowReason::OtherValues:
        case RowReason::AsBefore:
            ++other;
            break;
        case RowReason::NotConfirmed:
        case RowReason::Waiting:
            ++notConfirmed;
            break;
        default:
            ++notSent;
            break;
        }
    }
    const int leftOut = m_rows.size() - m_sentRows.size();
    QStringList parts;
    parts << tr("%n applied", nullptr, applied);
    if (other > 0)
        parts << tr("%n with other values", nullptr, other);
    if (notConfirmed > 0)
        parts << tr("%n did not confirm", nullptr, notConfirmed);
    if (unchanged > 0)
        parts << tr("%n unchanged", nullptr, unchanged);
    if (notSent > 0)
        parts << tr("%n not sent", nullptr, notSent);
    if (leftOut > 0)
        parts << tr("%n left out", nullptr, leftOut);
    return (m_mode == Mode::AssignAddresses ? tr("Assign addresses") : tr("Reboot devices")) + QStringLiteral(": ") +
           parts.join(QStringLiteral(", ")) + QLatin1Char('.');
}

// Returns an empty string when the user cancels, and both callers then write nothing. A name set
// by setNextFileName() is handed out once and cleared.
QString BatchDialog::chooseFile(const QString& caption)
{
    if (nextFileNameSet) {
        nextFileNameSet = false;
        return std::exchange(nextFileName, QString());
    }
    return QFileDialog::getSaveFileName(this, caption, QStringLiteral("../"), QStringLiteral("(*.csv)"));
}

void BatchDialog::savePlan()
{
    // Collected before the file dialog opens. Its event loop can let a pending replan run, and the
    // file should hold the plan the user saw when pressing the button.
    QVector<RowPlan> plan;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (included(i))
            plan << m_rows.at(i);
    }
    const QString path = chooseFile(tr("Save plan"));
    if (path.isEmpty())
        return;
    QString failure;
    if (devicelist::writeBytes(path, planschema::reportCsv(plan, false), &failure))
        emit said(
            tr("Saved the plan of %n device(s) to %1.", nullptr, plan.size()).arg(QDir::toNativeSeparators(path)));
    else
        emit said(tr("The plan was not saved to %1: %2.").arg(QDir::toNativeSeparators(path), failure));
}

// Covers the sent rows only, in preview order, with the results the run copied into m_rows. The
// button is enabled when the run has finished.
void BatchDialog::saveReport()
{
    QVector<RowPlan> report;
    for (const int index : m_sentRows)
        report << m_rows.at(index);
    const QString path = chooseFile(tr("Save report"));
    if (path.isEmpty())
        return;
    QString failure;
    if (devicelist::writeBytes(path, planschema::reportCsv(report, true), &failure))
        emit said(
            tr("Saved the report of %n device(s) to %1.", nullptr, report.size()).arg(QDir::toNativeSeparators(path)));
    else
        emit said(tr("The report was not saved to %1: %2.").arg(QDir::toNativeSeparators(path), failure));
}

// Closing by button, Escape or window frame ends up here. Without a run in progress the dialog
// deletes itself, so it must be created with new, and a plain pointer kept to it dangles
// afterwards. With one in progress it asks first, and at most hides.
void BatchDialog::done(int result)
{
    if (running()) {
        // Closing is not stopping: the devices that were sent to still confirm or not.
        QMessageBox ask(QMessageBox::Question, windowTitle(),
                        tr("The devices are still confirming. Stop watching them here? The run goes on, its progress "
                           "shows in the status bar, and the dialog with its report opens again from there."),
                        QMessageBox::NoButton, this);
        QPushButton* background = ask.addButton(tr("Go on in the background"), QMessageBox::AcceptRole);
        QPushButton* stay = ask.addButton(tr("Keep this dialog open"), QMessageBox::RejectRole);
        ask.setDefaultButton(stay);
        ask.setEscapeButton(stay);
        ask.exec();
        // The run can end while the question is open. There is nothing left to watch in the
        // background then, so the dialog stays open with its finished report.
        if (ask.clickedButton() != background || !running())
            return;
        m_user->clear();
        m_password->clear();
        // Hides the dialog but keeps the object, and with it m_run and its connections, so results
        // go on arriving in m_rows.
        QDialog::done(result);
        emit wentToBackground();
        return;
    }
    m_user->clear();
    m_password->clear();
    QDialog::done(result);
    // Deleted later and not at once, because the call usually comes from an event handler of this
    // dialog or of one of its buttons that has yet to return.
    deleteLater();
}
