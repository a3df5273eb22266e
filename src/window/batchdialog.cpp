// SPDX-License-Identifier: GPL-3.0-or-later
#include "batchdialog.h"

#include "changerun.h"
#include "devicelist.h"
#include "deviceregistry.h"
#include "listdata.h"
#include "outcometext.h"
#include "planfile.h"

#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

enum Column { MacColumn, NowColumn, NewColumn, CheckColumn, StatusColumn, ColumnCount };

constexpr int kMacRole = Qt::UserRole + 1;

QString nextFileName;
bool nextFileNameSet = false;

} // namespace

void BatchDialog::setNextFileName(const QString& name)
{
    nextFileName = name;
    nextFileNameSet = true;
}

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

BatchDialog::~BatchDialog() = default;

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
        for (QWidget* w :
             {static_cast<QWidget*>(m_start), static_cast<QWidget*>(m_netmask), static_cast<QWidget*>(m_gateway),
              static_cast<QWidget*>(m_pattern), static_cast<QWidget*>(m_startNumber)})
            w->hide();
    }
    layout->addLayout(inputs);

    m_preview = new QTreeWidget(this);
    m_preview->setObjectName(QStringLiteral("previewTree"));
    m_preview->setColumnCount(ColumnCount);
    m_preview->setHeaderLabels({tr("MAC"), tr("Now"), tr("New"), tr("Check"), tr("Status")});
    m_preview->setRootIsDecorated(false);
    m_preview->setUniformRowHeights(true);
    m_preview->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Rows are dragged into the order the addresses are given in.
    m_preview->setDragDropMode(QAbstractItemView::InternalMove);
    m_preview->setDefaultDropAction(Qt::MoveAction);
    // Widths are set once per plan: fitting them to the contents at every change of a row costs a look
    // at every row, and a thousand rows change during a run.
    m_preview->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_preview->header()->setStretchLastSection(true);
    connect(m_preview->model(), &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_filling)
            return;
        // A drop: the devices take the order the rows now show.
        QVector<MacAddress> order;
        for (int i = 0; i < m_preview->topLevelItemCount(); ++i)
            order << macFromKey(m_preview->topLevelItem(i)->data(MacColumn, kMacRole).toULongLong());
        if (order.size() == m_devices.size()) {
            m_devices = order;
            replanSoon();
        }
    });
    connect(m_preview, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (m_filling || column != MacColumn)
            return;
        m_ticks.insert(item->data(MacColumn, kMacRole).toULongLong(), item->checkState(MacColumn) == Qt::Checked);
        showRow(m_preview->indexOfTopLevelItem(item));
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
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(m_saveReport, &QPushButton::clicked, this, &BatchDialog::saveReport);
    connect(m_send, &QPushButton::clicked, this, &BatchDialog::send);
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
    // Return does not send: sending is a deliberate click or Alt+S; Escape cancels.
    m_send->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    resize(900, 560);
}

void BatchDialog::replanSoon()
{
    if (!m_run)
        m_replanTimer.start();
}

void BatchDialog::replan()
{
    if (m_run || !m_aggregator)
        return;
    m_aggregator->drainReplies();
    const DeviceRegistry& registry = m_aggregator->registry();
    if (m_mode == Mode::Reboot) {
        QVector<PlanRow> rows;
        for (int i = 0; i < m_devices.size(); ++i) {
            PlanRow row;
            row.line = i + 1;
            row.mac = m_devices.at(i);
            rows << row;
        }
        m_rows = planCommands(registry, rows, nullptr);
    } else {
        AddressAssignment assignment;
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
        m_rows = planChanges(registry, rows, nullptr);
        if (!startGiven) {
            for (RowPlan& plan : m_rows) {
                if (plan.found) {
                    plan.reason = RowReason::UnusableAddress;
                    plan.text = tr("give a start address");
                }
            }
        }
    }
    showRows();
}

QStringList BatchDialog::warningsOf(int index) const
{
    const RowPlan& plan = m_rows.at(index);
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

bool BatchDialog::included(int index) const
{
    const RowPlan& plan = m_rows.at(index);
    const bool warned = !warningsOf(index).isEmpty();
    const bool sendable = plan.sends() || (warned && plan.forceable);
    if (!sendable)
        return false;
    // A row with a warning is left out unless ticked; any other is in unless unticked.
    return m_ticks.value(macKey(plan.row.mac), !warned);
}

void BatchDialog::showRows()
{
    m_filling = true;
    m_preview->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i) {
        auto* item = new QTreeWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsUserCheckable);
        item->setData(MacColumn, kMacRole, macKey(m_rows.at(i).row.mac));
        items << item;
    }
    m_preview->addTopLevelItems(items);
    m_filling = false;
    for (int i = 0; i < m_rows.size(); ++i)
        showRow(i);
    for (int column = 0; column < StatusColumn; ++column)
        m_preview->resizeColumnToContents(column);
    int sendable = 0;
    for (int i = 0; i < m_rows.size(); ++i)
        sendable += included(i) ? 1 : 0;
    m_send->setEnabled(!m_run && sendable > 0);
    m_savePlan->setEnabled(!m_run && sendable > 0 && m_mode == Mode::AssignAddresses);
}

void BatchDialog::showRow(int index)
{
    QTreeWidgetItem* item = m_preview->topLevelItem(index);
    if (!item || index >= m_rows.size())
        return;
    const bool was = m_filling;
    m_filling = true;
    const RowPlan& plan = m_rows.at(index);
    item->setText(MacColumn, macText(plan.row.mac));
    item->setText(NowColumn, plan.found ? CommandText::settings(plan.current) : tr("not answering"));
    if (m_mode == Mode::Reboot)
        item->setText(NewColumn, tr("reboot"));
    else
        item->setText(NewColumn, plan.hasWanted ? CommandText::settings(plan.wanted) : QString());
    QString status;
    if (m_run) {
        const int runIndex = m_runIndexOf.value(index, -1);
        if (runIndex < 0) {
            status = tr("left out");
        } else {
            const CommandOutcome* outcome = m_run->outcome(runIndex);
            switch (plan.reason) {
            case RowReason::Waiting:
                status = tr("waiting");
                break;
            case RowReason::Applied:
                status = tr("applied");
                break;
            case RowReason::OtherValues:
                status = tr("other values");
                break;
            case RowReason::AsBefore:
                status = tr("answers as before");
                break;
            case RowReason::NotConfirmed:
                status = outcome && outcome->result == CommandResult::Replaced ? tr("replaced") : tr("did not confirm");
                break;
            case RowReason::WrongCredentials:
                status = tr("wrong user name or password: not sent");
                break;
            case RowReason::Planned:
                status = tr("to be sent");
                break;
            default:
                status = tr("not sent");
                break;
            }
        }
        item->setText(CheckColumn, QString());
        item->setText(StatusColumn, status);
        item->setToolTip(StatusColumn, plan.text);
        item->setData(MacColumn, Qt::CheckStateRole, QVariant());
    } else {
        const QStringList warnings = warningsOf(index);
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
        item->setCheckState(MacColumn, included(index) ? Qt::Checked : Qt::Unchecked);
        item->setDisabled(!sendable);
    }
    m_filling = was;
}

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
    if (step > 0)
        std::reverse(rows.begin(), rows.end());
    for (const int row : rows)
        m_devices.swapItemsAt(row, row + step);
    replan();
    for (const int row : rows)
        m_preview->topLevelItem(row + step)->setSelected(true);
}

void BatchDialog::send()
{
    if (m_run || !m_aggregator)
        return;
    if (m_user->text().isEmpty()) {
        QMessageBox::information(this, QStringLiteral("Prompt"), QStringLiteral("Please enter the username first"),
                                 QMessageBox::Yes);
        return;
    }
    replan();
    // The rows that go, each compared with the credentials its device reports, as one sign-in would.
    QVector<int> chosen;
    QVector<PlanRow> rows;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (!included(i))
            continue;
        PlanRow row = m_rows.at(i).row;
        row.force = !warningsOf(i).isEmpty();
        chosen << i;
        rows << row;
    }
    const Credentials credentials{m_user->text(), m_password->text()};
    m_aggregator->drainReplies();
    const DeviceRegistry& registry = m_aggregator->registry();
    const QVector<RowPlan> plans =
        m_mode == Mode::Reboot ? planCommands(registry, rows, &credentials) : planChanges(registry, rows, &credentials);
    const bool anySigned = std::any_of(plans.begin(), plans.end(),
                                       [](const RowPlan& plan) { return plan.reason != RowReason::WrongCredentials; });
    if (!anySigned) {
        QMessageBox::warning(this, QCoreApplication::translate("password", "警告"),
                             QCoreApplication::translate("password", "你的用户名或密码错误，请重试"), QMessageBox::Yes);
        m_password->clear();
        return;
    }
    m_password->clear();
    for (int k = 0; k < chosen.size(); ++k)
        m_rows[chosen.at(k)] = plans.at(k);
    m_sentRows = chosen;
    m_runIndexOf = QVector<int>(m_rows.size(), -1);
    for (int k = 0; k < chosen.size(); ++k)
        m_runIndexOf[chosen.at(k)] = k;
    for (QWidget* input :
         {static_cast<QWidget*>(m_start), static_cast<QWidget*>(m_netmask), static_cast<QWidget*>(m_gateway),
          static_cast<QWidget*>(m_pattern), static_cast<QWidget*>(m_startNumber), static_cast<QWidget*>(m_user),
          static_cast<QWidget*>(m_password), static_cast<QWidget*>(m_up), static_cast<QWidget*>(m_down),
          static_cast<QWidget*>(m_send), static_cast<QWidget*>(m_savePlan)})
        input->setEnabled(false);
    m_preview->setDragDropMode(QAbstractItemView::NoDragDrop);
    m_progress->setRange(0, int(chosen.size()));
    m_progress->setValue(0);

    m_run = std::make_unique<ChangeRun>(m_aggregator->registry(), [aggregator = m_aggregator] {
        if (aggregator)
            aggregator->drainReplies();
    });
    connect(m_run.get(), &ChangeRun::rowChanged, this, [this](int runIndex) {
        const int index = m_sentRows.at(runIndex);
        m_rows[index] = m_run->rows().at(runIndex);
        showRow(index);
        m_progress->setValue(m_run->settledCount());
    });
    connect(m_run.get(), &ChangeRun::finishedAll, this, &BatchDialog::onRunFinished);
    for (int i = 0; i < m_rows.size(); ++i)
        showRow(i);
    m_run->start(plans, m_mode == Mode::Reboot ? CommandKind::Reboot : CommandKind::SetConfiguration,
                 m_mode == Mode::Reboot ? DeviceRegistry::kRebootConfirmMs : DeviceRegistry::kConfirmMs);
}

void BatchDialog::onRunFinished()
{
    m_progress->setValue(m_progress->maximum());
    m_saveReport->setEnabled(true);
    m_cancel->setText(tr("Close"));
    emit said(summary());
    // Closed while the run went on: it is done now.
    if (!isVisible())
        deleteLater();
}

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
    QVector<RowPlan> plan;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (included(i))
            plan << m_rows.at(i);
    }
    const QString path = chooseFile(tr("Save plan"));
    if (path.isEmpty())
        return;
    QString failure;
    if (devicelist::writeBytes(path, planfile::writeCsv(plan, false), &failure))
        emit said(
            tr("Saved the plan of %n device(s) to %1.", nullptr, plan.size()).arg(QDir::toNativeSeparators(path)));
    else
        emit said(tr("The plan was not saved to %1: %2.").arg(QDir::toNativeSeparators(path), failure));
}

void BatchDialog::saveReport()
{
    QVector<RowPlan> report;
    for (const int index : m_sentRows)
        report << m_rows.at(index);
    const QString path = chooseFile(tr("Save report"));
    if (path.isEmpty())
        return;
    QString failure;
    if (devicelist::writeBytes(path, planfile::writeCsv(report, true), &failure))
        emit said(
            tr("Saved the report of %n device(s) to %1.", nullptr, report.size()).arg(QDir::toNativeSeparators(path)));
    else
        emit said(tr("The report was not saved to %1: %2.").arg(QDir::toNativeSeparators(path), failure));
}

void BatchDialog::done(int result)
{
    m_user->clear();
    m_password->clear();
    if (running())
        m_run->cancel();
    QDialog::done(result);
    if (!running())
        deleteLater();
}
