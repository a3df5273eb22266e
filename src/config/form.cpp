#include "form.h"
#include "ui_form.h"

#include "commandframes.h"

#include <QGuiApplication>
#include <QHostAddress>
#include <QMessageBox>
#include <QScreen>

namespace {

// An address is taken only when the host-address parser accepts it as IPv4 and it is written as
// four dotted decimal parts, so shorthand, hexadecimal and IPv6 forms never reach a device.
bool readAddress(const QString& text, Ipv4Octets& out)
{
    const QHostAddress parsed(text);
    if (parsed.isNull() || parsed.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    return parseDottedDecimal(text, out);
}

} // namespace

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
    ui->device_type->setText(row.model_number);
    ui->name->setText(row.device_name);
    ui->ipEdit->setText(row.ip);
    ui->NetMaskEdit->setText(row.netmask);
    ui->GateWayEdit->setText(row.gateway);
    ui->versionEdit->setText(row.version);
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
    Ipv4Octets ip{};
    Ipv4Octets netmask{};
    Ipv4Octets gateway{};
    if (!readAddress(ui->ipEdit->text(), ip)) {
        refuse(QStringLiteral("warning"), QStringLiteral("this ip is unavailable"));
        return;
    }
    if (!readAddress(ui->NetMaskEdit->text(), netmask)) {
        refuse(QStringLiteral("warning"), QStringLiteral("this netmask is unavailable"));
        return;
    }
    if (!readAddress(ui->GateWayEdit->text(), gateway)) {
        refuse(QStringLiteral("warning"), QStringLiteral("this gateway is unavailable"));
        return;
    }
    // The MAC field is read-only and filled from the table; a text that does not name one device
    // is refused silently rather than guessed.
    MacAddress target{};
    if (!parseDialogMac(macText, target))
        return;
    // Multicast, reserved and broadcast first octets cannot be a device's own address.
    if (ip[0] > 223) {
        refuse(QStringLiteral("Warning"), QStringLiteral("不能使用此ip"));
        return;
    }
    configFrame = buildSetConfigFrame(message.frame, target, ip, netmask, gateway, ui->name->text());
    if (configFrame.isEmpty())
        return;
    // A copy, so a receiver that loads another device cannot pull the handle from under the call.
    const CaptureHandle handle = message.handle;
    emit oks(&configFrame, handle);
    close();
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
