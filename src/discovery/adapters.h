// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>

// One capture adapter as libpcap lists it.
struct AdapterInfo {
    QString name;
    // Dotted text of the last IPv4 address in libpcap's list; empty when the adapter has none.
    QString address;
    // Netmask of the first address entry, as the raw network-order s_addr handed to pcap_compile;
    // 0 when the adapter has no addresses or that entry's netmask is not IPv4.
    quint32 netmask = 0;
};

struct pcap_if;

// One entry of libpcap's adapter list as the discovery pass uses it.
AdapterInfo describeAdapter(const pcap_if& device);

// Every adapter libpcap can capture on, in its order. On failure returns an empty list and, when
// error is given, libpcap's message; on success error is cleared.
QVector<AdapterInfo> listAdapters(QString* error);
