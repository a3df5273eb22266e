// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapters.h"

#include "frame.h"

#include <pcap.h>

#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// The four address octets of an IPv4 socket address, in dotted order.
QString ipv4Text(const sockaddr* address)
{
    sockaddr_in in;
    // Copied instead of cast, so the read does not depend on the alignment of the sockaddr.
    std::memcpy(&in, address, sizeof in);
    quint8 octets[4];
    // s_addr is in network byte order, so its first byte in memory is the first octet on any host.
    std::memcpy(octets, &in.sin_addr.s_addr, sizeof octets);
    return dottedText(octets);
}

quint32 ipv4Raw(const sockaddr* address)
{
    sockaddr_in in;
    std::memcpy(&in, address, sizeof in);
    return in.sin_addr.s_addr;
}

bool isIpv4(const sockaddr* address)
{
    // libpcap leaves an entry's address or netmask null when it has none, so null is tested before
    // the family is read.
    return address != nullptr && address->sa_family == AF_INET;
}

} // namespace

AdapterInfo describeAdapter(const pcap_if& device)
{
    AdapterInfo adapter;
    adapter.name = QString::fromLocal8Bit(device.name);
    if (device.addresses != nullptr && isIpv4(device.addresses->netmask))
        adapter.netmask = ipv4Raw(device.addresses->netmask);
    for (const pcap_addr_t* entry = device.addresses; entry != nullptr; entry = entry->next) {
        // Each IPv4 entry overwrites the one before, so address and netmask can come from
        // different entries.
        if (isIpv4(entry->addr))
            adapter.address = ipv4Text(entry->addr);
    }
    return adapter;
}

QVector<AdapterInfo> listAdapters(QString* error)
{
    QVector<AdapterInfo> adapters;
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t* all = nullptr;
    if (pcap_findalldevs(&all, errbuf) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(errbuf);
        return adapters;
    }
    for (const pcap_if_t* dev = all; dev != nullptr; dev = dev->next)
        adapters.append(describeAdapter(*dev));
    // The list can be freed here because describeAdapter copied the names and addresses into its
    // own values.
    pcap_freealldevs(all);
    if (error)
        error->clear();
    return adapters;
}
