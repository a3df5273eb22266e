// SPDX-License-Identifier: GPL-3.0-or-later
#include "configflow.h"

#include "cmdsure.h"
#include "deviceregistry.h"
#include "devicetable.h"
#include "form.h"
#include "listdata.h"
#include "messagebox.h"
#include "password.h"

#include <QTableWidget>

ConfigFlow::ConfigFlow(QWidget* window, DeviceTable* table, listdata* aggregator)
    : QObject(window), m_window(window), m_table(table), m_aggregator(aggregator)
{
}

ConfigFlow::~ConfigFlow() = default;

password* ConfigFlow::signInDialog() const
{
    return m_signIn;
}

void ConfigFlow::chooseRow(int row)
{
    QTableWidget* widget = m_table->widget();
    if (row < 0 || row >= widget->rowCount()) {
        m_chosen = QPersistentModelIndex();
        return;
    }
    m_chosen = QPersistentModelIndex(widget->model()->index(row, DeviceTable::kMacColumn));
}

int ConfigFlow::chosenRow() const
{
    return m_chosen.isValid() ? m_chosen.row() : -1;
}

void ConfigFlow::inform(const QString& text)
{
    MessageBox::information(m_window, QStringLiteral("information"), text, QMessageBox::Ok);
}

const device_entry* ConfigFlow::liveEntry(const QString& macText)
{
    MacAddress mac{};
    if (!parseRowMac(macText, mac)) {
        inform(QStringLiteral("Please select a row first"));
        return nullptr;
    }
    const device_entry* entry = m_aggregator->findEntry(mac);
    if (!entry) {
        // A device that has just dropped out: there is nothing to sign in to.
        inform(QStringLiteral("This device is not answering; it cannot be configured now."));
        return nullptr;
    }
    if (!isUnicastMac(entry->target.mac)) {
        // A group or empty MAC would address every device that honours it, not this one.
        inform(tr("This device reports the MAC address %1, which does not name a single device; it cannot be "
                  "configured, rebooted or restored.")
                   .arg(macText));
        return nullptr;
    }
    return entry;
}

void ConfigFlow::request()
{
    const int row = chosenRow();
    const QTableWidgetItem* macCell = row >= 0 ? m_table->widget()->item(row, DeviceTable::kMacColumn) : nullptr;
    if (!macCell) {
        inform(QStringLiteral("Please select a row first"));
        return;
    }
    if (m_table->isLoadedRow(row)) {
        inform(tr("This row was loaded from a file and is not a live device. A device is configured from its "
                  "own row in the list of devices that answer."));
        return;
    }
    const QString mac = macCell->text();
    const device_entry* entry = liveEntry(mac);
    if (!entry)
        return;
    // A new dialog per request, gone once it closes; it never keeps what was typed into it.
    m_signIn = new password(m_window);
    m_signIn->setAttribute(Qt::WA_DeleteOnClose);
    m_signIn->setCredentials(entry->userName(), entry->userPassword());
    m_signIn->show();
    connect(
        m_signIn, &password::password_right, this, [this, mac] { onSignedIn(mac); }, Qt::DirectConnection);
}

void ConfigFlow::putBack(const QString& mac, const DeviceSettings& values)
{
    const int row = m_table->rowOf(mac);
    if (row < 0) {
        inform(QStringLiteral("This device is not answering; it cannot be configured now."));
        return;
    }
    chooseRow(row);
    m_proposalMac = mac;
    m_proposal = values;
    request();
}

void ConfigFlow::onSignedIn(const QString& mac)
{
    // Rows may have moved while the sign-in dialog was open: the device is found again by its MAC,
    // and every value is read from its row as it is now.
    const int row = m_table->rowOf(mac);
    if (row < 0) {
        inform(QStringLiteral("This device is not answering; it cannot be configured now."));
        return;
    }
    const device_entry* entry = liveEntry(mac);
    if (!entry)
        return;
    QTableWidget* table = m_table->widget();
    auto cellText = [&](int column) {
        const QTableWidgetItem* item = table->item(row, column);
        return item ? item->text() : QString();
    };
    // The row keeps its address as a value: nothing is cut out of the cell's text.
    Ipv4Address address;
    m_table->addressOf(row, address);
    cmd_sure sure;
    sure.mac = cellText(DeviceTable::kMacColumn);
    sure.ip = address.toString();
    sure.netmask = cellText(5);
    sure.gateway = cellText(6);
    sure.version = cellText(3);
    sure.device_name = cellText(1);
    sure.model_number = cellText(2);
    m_aggregator->showConfiguration(sure, address.frameOrder(), entry->target);
    if (m_proposalMac == mac)
        m_aggregator->configurationDialog()->propose(m_proposal);
    m_proposalMac.clear();
}
