// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

#include "adapters.h"

// Helpers that need libpcap, kept here so that the tests themselves stay free of <pcap.h>.

// Writes the frames as an Ethernet capture file with libpcap's own writer.
bool writePcapFile(const QString& path, const QList<QByteArray>& frames);

// True when the frame passes the reply capture filter, compiled by libpcap (optimised) for Ethernet.
bool filterMatches(const QByteArray& frame);

// One address entry of an adapter exactly as pcap_findalldevs lists it.
struct PcapAddressEntry {
    int family = 0;
    QString address; // dotted text for IPv4 entries, empty otherwise
    bool hasNetmask = false;
    quint32 netmask = 0; // raw network-order s_addr of an IPv4 netmask, 0 otherwise
};

// The address entries of the named adapter in libpcap's order; found is false when it is not listed.
QVector<PcapAddressEntry> pcapAddressEntries(const QString& adapter, bool* found);

// One address entry of a made-up libpcap adapter: family -1 stands for an entry without an address;
// address and netmask are dotted texts for AF_INET, and an empty netmask means none.
struct FakeAddressEntry {
    int family = 0;
    QString address;
    QString netmask;
};

// describeAdapter over a libpcap adapter entry built from these address entries, in this order.
AdapterInfo describeFakeAdapter(const QString& name, const QVector<FakeAddressEntry>& entries);
