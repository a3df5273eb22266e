// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commandframes.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// The new settings a user asks for, as the configuration dialog (and the command-line program)
// check them before anything is sent.
struct AddressCheck {
    enum class Problem {
        None,
        Ip,         // not four dotted decimal parts, or 0.x.x.x or 127.x.x.x
        Netmask,    // not four dotted decimal parts
        Gateway,    // not four dotted decimal parts
        IpReserved, // multicast, reserved or broadcast (first part above 223)
    };

    Ipv4Address ip;
    Ipv4Address netmask;
    Ipv4Address gateway;
    // The first failed check, with the dialog's own title and text; both empty when all passed.
    Problem problem = Problem::None;
    QString title;
    QString text;

    bool ok() const { return problem == Problem::None; }
    // The problem in plain English for the command line, which shows no Chinese source text.
    QString plainText() const;
};

// Reads the three addresses and checks them in the dialog's order: each must be four dotted
// decimal parts that the host-address parser accepts ("this ip is unavailable", then the netmask's
// and the gateway's texts), the first part of the address must not be above 223 (multicast, reserved,
// broadcast), nor 0 or 127 ("this ip is unavailable"). No option sends an address that fails here.
AddressCheck checkAddresses(const QString& ip, const QString& netmask, const QString& gateway);

// The same checks for addresses given one by one, where any of them may be left out (empty): the
// first given address that fails (the check's problem names it), or a check that is ok() when all
// given ones pass.
AddressCheck checkGivenAddresses(const QString& ip, const QString& netmask, const QString& gateway);

// Settings that pass the checks above but would likely cut the device off its network: an address
// that is no usable host address for the netmask (the subnet's own network or broadcast address), a
// gateway outside the subnet or equal to the address, a netmask of 0.0.0.0 or whose one bits are not
// contiguous, and the address of this computer's own adapter (ownAddress, when known). One text per
// problem; empty when there is none. A gateway of 0.0.0.0 means "none" and passes.
QStringList cutOffRisks(const Ipv4Address& ip, const Ipv4Address& netmask, const Ipv4Address& gateway,
                        const Ipv4Address& ownAddress = Ipv4Address());

// True when a device may answer at `ip` as a host: not "this network", loopback, multicast, reserved
// or broadcast, and not its subnet's network or broadcast address (for a contiguous netmask).
bool isUsableHostAddress(const Ipv4Address& ip, const Ipv4Address& netmask);

// The texts of this file are translated in this context.
class ConfigCheck {
    Q_DECLARE_TR_FUNCTIONS(ConfigCheck)
};
