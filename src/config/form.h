// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture.h"
#include "cmdsure.h"
#include "commandframes.h"
#include "devicemessage.h"
#include "devicesettings.h"

#include <QByteArray>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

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

    // Who else answers with an address where `self` answers (MAC texts of live devices other than
    // `self`), asked before a new address is sent; without it no device is taken to use any address.
    using AddressUsers = std::function<QStringList(const Ipv4Address& address, const MacAddress& self)>;
    void setAddressUsers(AddressUsers users) { m_addressUsers = std::move(users); }

    // The device as it answers at the moment of sending: the template and capture of the adapter
    // that heard it last, its address, its settings and its name bytes. Looked up by MAC each time
    // the user sends, so a command goes where the device is now, measured against what it is now.
    struct DeviceNow {
        QByteArray frameTemplate;
        CaptureHandle handle;
        Ipv4Address address;
        DeviceSettings settings;
        QByteArray nameBytes;
    };
    // Empty when no device with the MAC answers. Without a lookup, the dialog sends with what `deal`
    // gave it.
    using DeviceLookup = std::function<std::optional<DeviceNow>(const MacAddress& mac)>;
    void setDeviceLookup(DeviceLookup lookup) { m_lookup = std::move(lookup); }

signals:
    // The receivers retarget and send the frame in place before the emission returns.
    void oks(QByteArray* frame, const CaptureHandle& device);
    void sureReboot(const CaptureHandle& device, QByteArray* frame);
    void sureRestore(const CaptureHandle& device, QByteArray* frame);
    // Confirm with settings the device already has: nothing was sent.
    void nothingToSend(const MacAddress& mac, const DeviceSettings& settings);

public slots:
    void deal(const cmd_sure& row, const device_message& mess);
    // Puts these values in the editable fields, as if the user had typed them (after deal): they are
    // checked and sent as the user's own when confirmed.
    void propose(const DeviceSettings& values);
    void on_bottonSure_clicked();
    void on_bottonCancel_clicked();
    void on_rebootbotton_clicked();
    void on_restorebotton_clicked();

private:
    void applyLimits(const FormLimits& limits);
    void refuse(const QString& title, const QString& text);
    // Settings that would likely cut the device off: asks whether to send them anyway.
    bool sendDespiteRisks(const QStringList& risks);
    // The device of the MAC field as it is now; empty, after telling the user, when it is gone.
    std::optional<DeviceNow> deviceNow(const MacAddress& target);

    std::unique_ptr<Ui::Form> ui;
    device_message message;
    QByteArray configFrame; // the 135-byte set-configuration frame handed to oks
    QString m_shownName;    // the name as `deal` put it in the field
    // A name proposed as exact bytes (put back from history), and the text the field shows for them:
    // confirmed unedited, the bytes go, not the text encoded again.
    bool m_nameProposed = false;
    QByteArray m_proposedNameBytes;
    QString m_proposedName;
    Ipv4Address m_shownAddress;
    AddressUsers m_addressUsers;
    DeviceLookup m_lookup;
};
