#pragma once

#include "commandframes.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// The new settings a user asks for, as the configuration dialog (and the command-line program)
// check them before anything is sent.
struct AddressCheck {
    Ipv4Address ip;
    Ipv4Address netmask;
    Ipv4Address gateway;
    // The first failed check, with the dialog's own title and text; both empty when all passed.
    QString title;
    QString text;

    bool ok() const { return text.isEmpty(); }
};

// Reads the three addresses and checks them in the dialog's order: each must be four dotted
// decimal parts that the host-address parser accepts ("this ip is unavailable", then the netmask's
// and the gateway's texts), the first part of the address must not be above 223 (multicast, reserved,
// broadcast), nor 0 or 127 ("this ip is unavailable"). No option sends an address that fails here.
AddressCheck checkAddresses(const QString& ip, const QString& netmask, const QString& gateway);

// The same checks for addresses given one by one, where any of them may be left out (empty): the
// text of the first given address that fails (its place, 0 to 2, in `failed`), or empty when all given
// ones pass.
QString checkGivenAddresses(const QString& ip, const QString& netmask, const QString& gateway, int* failed = nullptr);

// Settings that pass the checks above but would likely cut the device off its network: an address
// that is no usable host address for the netmask (the subnet's own network or broadcast address), a
// gateway outside the subnet or equal to the address, a netmask of 0.0.0.0 or whose one bits are not
// contiguous, and the address of this computer's own adapter (ownAddress, when known). One text per
// problem; empty when there is none. A gateway of 0.0.0.0 means "none" and passes.
QStringList cutOffRisks(const Ipv4Address& ip, const Ipv4Address& netmask, const Ipv4Address& gateway,
                        const Ipv4Address& ownAddress = Ipv4Address());

// The texts of this file are translated in this context.
class ConfigCheck {
    Q_DECLARE_TR_FUNCTIONS(ConfigCheck)
};
