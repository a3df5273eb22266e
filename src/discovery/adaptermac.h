#pragma once

#include <QtGlobal>

class QString;

// Reads the adapter's current MAC address. Returns 0 with the six bytes in out, or -1 with out
// untouched when the adapter is unknown, cannot be asked or has no Ethernet address.
int adapterMac(const QString& adapterName, quint8 out[6]);
