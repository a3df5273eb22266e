#pragma once

#include "capture.h"
#include "cmdsure.h"
#include "commandframes.h"
#include "devicemessage.h"

#include <QByteArray>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class Form;
}

// Size constraints of the configuration dialog for a primary screen of the given full size. A value
// of -1 (or an invalid size) leaves the form's own value.
struct FormLimits {
    int minWidth = -1;
    int minHeight = -1;
    int maxWidth = -1;
    int maxHeight = -1;
    QSize sureButton;   // fixed size of bottonSure
    QSize cancelButton; // fixed size of bottonCancel
};

FormLimits formLimits(const QSize& screen);

// The one configuration dialog: shows a device's row texts, validates what the user types and
// hands the set-configuration, reboot and restore frames to the sender. It never sends itself.
class Form : public QWidget {
    Q_OBJECT

public:
    explicit Form(QWidget* parent = nullptr);
    ~Form() override;

    // Who else answers with an address (MAC texts of live devices other than `self`), asked before a
    // new address is sent; without it no device is taken to use any address.
    using AddressUsers = std::function<QStringList(const Ipv4Address& address, const MacAddress& self)>;
    void setAddressUsers(AddressUsers users) { m_addressUsers = std::move(users); }

signals:
    // The receivers retarget and send the frame in place before the emission returns.
    void oks(QByteArray* frame, const CaptureHandle& device);
    void sureReboot(const CaptureHandle& device, QByteArray* frame);
    void sureRestore(const CaptureHandle& device, QByteArray* frame);

public slots:
    void deal(const cmd_sure& row, const device_message& mess);
    void on_bottonSure_clicked();
    void on_bottonCancel_clicked();
    void on_rebootbotton_clicked();
    void on_restorebotton_clicked();

private:
    void applyLimits(const FormLimits& limits);
    void refuse(const QString& title, const QString& text);
    // Settings that would likely cut the device off: asks whether to send them anyway.
    bool sendDespiteRisks(const QStringList& risks);

    std::unique_ptr<Ui::Form> ui;
    device_message message;
    QByteArray configFrame; // the 135-byte set-configuration frame handed to oks
    AddressUsers m_addressUsers;
};
