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
    ui->ipEdit->setText(row.ip);
    ui->NetMaskEdit->setText(row.netmask);
    ui->GateWayEdit->setText(row.gateway);
    ui->versionEdit->setText(visibleText(row.version));
    ui->device_type->setEnabled(false);
    ui->MACEdit->setEnabled(false);
    ui->versionEdit->setEnabled(false);
    message = mess;
}

void Form::refuse(const QString& title, const QString& text)
{
    QMessageBox::warning(this, title, text, QMessageBox::Ok);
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
    // Past the dialog's own checks: settings that would likely leave the device unreachable are
    // sent only when the user says so.
    QStringList risks;
    if (m_addressUsers) {
        const QStringList users = m_addressUsers(check.ip, target);
        if (!users.isEmpty())
            risks << tr("%1 is already the address of %2.").arg(check.ip.toString(), users.join(QStringLiteral(", ")));
    }
    risks << cutOffRisks(check.ip, check.netmask, check.gateway);
    if (!risks.isEmpty() && !sendDespiteRisks(risks))
        return;
    configFrame = buildSetConfigFrame(message.frame, target, check.ip, check.netmask, check.gateway, ui->name->text());
    if (configFrame.isEmpty())
        return;
    // A copy, so a receiver that loads another device cannot pull the handle from under the call.
    const CaptureHandle handle = message.handle;
    emit oks(&configFrame, handle);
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
    QByteArray frame = buildShortCommand(message.frame, wire::kOpReboot, target, true);
    if (frame.isEmpty())
        return;
    const CaptureHandle handle = message.handle;
    emit sureReboot(handle, &frame);
    close();
}

void Form::on_restorebotton_clicked()
{
    MacAddress target{};
    if (!parseDialogMac(ui->MACEdit->text(), target))
        return;
    // Restore keeps the template's broadcast Ethernet destination.
    QByteArray frame = buildShortCommand(message.frame, wire::kOpRestore, target, false);
    if (frame.isEmpty())
        return;
    const CaptureHandle handle = message.handle;
    emit sureRestore(handle, &frame);
}
