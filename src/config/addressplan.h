// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "changeplan.h"

#include <QString>
#include <QVector>

// Addresses for many devices at once, as a rack of new devices is commissioned: consecutive
// addresses from a start, one netmask and gateway, and names from a pattern.
struct AddressAssignment {
    Ipv4Address start;
    Ipv4Address netmask;
    Ipv4Address gateway;
    // Empty keeps every device's name; "{n}" counts from startNumber, "{mac}" gives the last three
    // bytes of the device's MAC ("0A1B2C").
    QString namePattern;
    int startNumber = 1;
};

// The name a pattern gives the device at `index` (0 for the first).
QString patternName(const QString& pattern, int startNumber, int index, const MacAddress& mac);

// One plan row per device, in order: the device at `index` gets start + index. `line` numbers the
// rows from 1.
QVector<PlanRow> assignAddresses(const QVector<MacAddress>& devices, const AddressAssignment& assignment);

// True when the address lies outside the start's subnet or is its broadcast address: the addresses
// ran past the subnet. (A /31 or /32 subnet has no broadcast address of its own.)
bool pastTheSubnet(const Ipv4Address& address, const AddressAssignment& assignment);
