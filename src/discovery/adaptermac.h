// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

class QString;

// Reads the adapter's current MAC address. Returns 0 with the six bytes in out, or -1 with out
// untouched when the adapter is unknown, cannot be asked or has no Ethernet address.
int adapterMac(const QString& adapterName, quint8 out[6]);

// True when the adapter is an Ethernet link, the only kind the device protocol's frames fit.
// Capture pseudo-adapters (all links at once, netfilter queues, USB and bus monitors) and links
// without an Ethernet header (tunnels, VPNs, loopback) are not.
bool adapterIsEthernet(const QString& adapterName);

// Identifies the adapter behind a name as the system sees it now; 0 when no adapter has the name.
// An adapter removed and created again under the same name gets a new identity.
quint32 adapterIdentity(const QString& adapterName);
