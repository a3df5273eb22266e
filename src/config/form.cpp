// SPDX-License-Identifier: GPL-3.0-or-later
#include "form.h"
#include "ui_form.h"

#include "commandframes.h"
#include "configcheck.h"
#include "displaytext.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

FormLimits formLimits(const QSize& screen)
{
    const int W = screen.width();
    const int H = screen.height();
    FormLimits l;
    if (W > 2600) {
        l.minHeight = 400;
        l.minWidth = 600;
        l.sureButton = QSize(118, 35);
        l.cancelButton = QSize(110, 35);
    } else if (W > 1499) {
        l.minWidth = int(W / 4.8);
        l.minHeight = H / 4;
    } else {
        l.minHeight = H / 3;
        l.minWidth = W / 4;
        l.maxHeight = H / 3;
        l.maxWidth = (2 * W) / 7;
    }
    return l;
}

Form::Form(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::Form>())
{
    ui->setupUi(this);
    setWindowTitle(tr("修改配置"));
    setWindowModality(Qt::ApplicationModal);
    // A title bar with a close button only. CustomizeWindowHint stops Qt and the window manager
    // from adding minimise and maximise buttons; the title and system-menu hints keep the bar and
    // its close button on X11 and on Windows alike.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    ui->name->setFocus();
    ui->name->setAttribute(Qt::WA_InputMethodEnabled, false);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        applyLimits(formLimits(screen->size()));
}

Form::~Form() = default;

void Form::applyLimits(const FormLimits& limits)
{
    if (limits.minHeight >= 0)
        setMinimumHeight(limits.minHeight);
    if (limits.minWidth >= 0)
        setMinimumWidth(limits.minWidth);
    if (limits.maxHeight >= 0)
        setMaximumHeight(limits.maxHeight);
    if (limits.maxWidth >= 0)
        setMaximumWidth(limits.maxWidth);
    if (limits.sureButton.isValid())
        ui->bottonSure->setFixedSize(limits.sureButton);
    if (limits.cancelButton.isValid())
        ui->bottonCancel->setFixedSize(limits.cancelButton);
}

void Form::deal(const cmd_sure& row, const device_message& mess)
{
    ui->MACEdit->setText(row.mac);
    // Read-only texts a device chose, shown so they cannot pass for another text.
    ui->device_type->setText(visibleText(row.model_number));
    ui->name->setText(row.device_name);
    // As the field shows it: a 64-byte name is cut to the field's 63 characters there.
    m_shownName = ui->name->text();
    m_nameProposed = false;
    m_shownAddress = Ipv4Address();
    Ipv4Address::parse(row.ip, m_shownAddress);
    ui->ipEdit->setText(row.ip);
    ui->NetMaskEdit->setText(row.netmask);
    ui->GateWayEdit->setText(row.gateway);
    ui->versionEdit->setText(visibleText(row.version));
    ui->device_type->setEnabled(false);
    ui->MACEdit->setEnabled(false);
    ui->versionEdit->setEnabled(false);
    message = mess;
}

void Form::propose(const DeviceSettings& values)
{
    ui->ipEdit->setText(values.ip.toString());
    ui->NetMaskEdit->setText(values.netmask.toString());
    ui->GateWayEdit->setText(values.gateway.toString());
    // A name longer than a frame carries cannot be sent: the field keeps the device's own.
    if (values.nameBytes.size() > kMaxNameBytes)
        return;
    ui->name->setText(values.name());
    m_nameProposed = true;
    m_proposedNameBytes = values.nameBytes;
    m_proposedName = ui->name->text();
}

void Form::refuse(const QString& title, const QString& text)
{
    QMessageBox::warning(this, title, text, QMessageBox::Ok);
}

std::optional<Form::DeviceNow> Form::deviceNow(const MacAddress& target)
{
    if (!m_lookup) {
        // Without a registry to ask, what the dialog was given is all there is.
        DeviceNow device;
        device.frameTemplate = message.frame;
        device.handle = message.handle;
        device.nameBytes = deviceNameBytes(m_shownName);
        device.address = m_shownAddress;
        device.settings.ip = m_shownAddress;
        device.settings.nameBytes = device.nameBytes;
        return device;
    }
    std::optional<DeviceNow> device = m_lookup(target);
    if (!device)
        QMessageBox::information(this, QStringLiteral("information"),
                                 QStringLiteral("This device is not answering; it cannot be configured now."),
                                 QMessageBox::Ok);
    return device;
}

void Form::on_bottonSure_clicked()
{
    const QString macText = ui->MACEdit->text();
    const AddressCheck check = checkAddresses(ui->ipEdit->text(), ui->NetMaskEdit->text(), ui->GateWayEdit->text());
    if (!check.ok()) {
        refuse(check.title, check.text);
        return;
    }
    // The MAC field is read-only and filled from the table; a text that does not name one device
    // is refused silently rather than guessed.
    MacAddress target{};
    if (!parseDialogMac(macText, target))
        return;
    const std::optional<DeviceNow> device = deviceNow(target);
    if (!device)
        return;
    // A name left as it was shown goes back as the device's own bytes: nothing is lost in decoding.
    const bool nameKept = ui->name->text() == m_shownName;
    const bool proposedKept = m_nameProposed && ui->name->text() == m_proposedName;
    const QByteArray nameBytes = proposedKept ? m_proposedNameBytes
                                 : nameKept   ? device->nameBytes
                                              : deviceNameBytes(ui->name->text());
    DeviceSettings wanted = device->settings;
    wanted.ip = check.ip;
    wanted.netmask = check.netmask;
    wanted.gateway = check.gateway;
    if (proposedKept || !nameKept)
        wanted.nameBytes = nameBytes;
    if (m_lookup && wanted.sameConfiguration(device->settings)) {
        // The device already answers with all of it: a frame would change nothing and confirm nothing.
        emit nothingToSend(target, wanted);
        close();
        return;
    }
    // Past the dialog's own checks: settings that would likely leave the device unreachable are
    // sent only when the user says so. Another device's address matters only when the address changes.
    QStringList risks;
    if (m_addressUsers && check.ip != device->settings.ip) {
        const QStringList users = m_addressUsers(check.ip, target);
        if (!users.isEmpty())
            risks << tr("%1 is already the address of %2.").arg(check.ip.toString(), users.join(QStringLiteral(", ")));
    }
    risks << cutOffRisks(check.ip, check.netmask, check.gateway, templateSourceAddress(device->frameTemplate));
    if (!risks.isEmpty() && !sendDespiteRisks(risks))
        return;
    configFrame = buildSetConfigFrame(device->frameTemplate, target, check.ip, check.netmask, check.gateway, nameBytes);
    if (configFrame.isEmpty())
        return;
    emit oks(&configFrame, device->handle);
    close();
}

bool Form::sendDespiteRisks(const QStringList& risks)
{
    QMessageBox box(QMessageBox::Warning, tr("Check the new settings"),
                    tr("With these settings the device would likely be cut off from its network:") +
                        QStringLiteral("\n\n\u2022 ") + risks.join(QStringLiteral("\n\u2022 ")) +
                        QStringLiteral("\n\n") + tr("Send them anyway?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.button(QMessageBox::Yes)->setText(tr("Send anyway"));
    box.button(QMessageBox::No)->setText(tr("Go back"));
    // Going back is the safe answer to a stray Return.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void Form::on_bottonCancel_clicked()
{
    close();
}

void Form::on_rebootbotton_clicked()
{
    MacAddress target{};
    if (!parseDialogMac(ui->MACEdit->text(), target))
        return;
    const std::optional<DeviceNow> device = deviceNow(target);
    if (!device)
        return;
    QByteArray frame = buildShortCommand(device->frameTemplate, wire::kOpReboot, target, true);
    if (frame.isEmpty())
        return;
    emit sureReboot(device->handle, &frame);
    close();
}

void Form::on_restorebotton_clicked()
{
    MacAddress target{};
    if (!parseDialogMac(ui->MACEdit->text(), target))
        return;
    const std::optional<DeviceNow> device = deviceNow(target);
    if (!device)
        return;
    // Restore keeps the template's broadcast Ethernet destination.
    QByteArray frame = buildShortCommand(device->frameTemplate, wire::kOpRestore, target, false);
    if (frame.isEmpty())
        return;
    emit sureRestore(device->handle, &frame);
}
