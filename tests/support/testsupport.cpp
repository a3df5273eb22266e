// SPDX-License-Identifier: GPL-3.0-or-later
#include "testsupport.h"

#include "frame.h"

#include <QFile>

#include <pcap.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <vector>

// Wraps libpcap for the tests: frames are written to a capture file or run through a compiled
// filter with no live adapter, and adapter address lists are either read from the system or built
// by hand. The two frame helpers each open and close a dead Ethernet handle of their own, so calls
// share no state. The system list is copied into Qt values before libpcap frees it, while the
// hand-built one lives in locals that must last until describeAdapter returns.
bool writePcapFile(const QString& path, const QList<QByteArray>& frames)
{
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65536);
    if (dead == nullptr)
        return false;
    pcap_dumper_t* dumper = pcap_dump_open(dead, QFile::encodeName(path).constData());
    if (dumper == nullptr) {
        pcap_close(dead);
        return false;
    }
    // Fixed start and one second more per frame, so timestamps ascend and repeat from run to run:
    // three frames get 1700000000, 1700000001 and 1700000002.
    long seconds = 1700000000;
    for (const QByteArray& frame : frames) {
        pcap_pkthdr header;
        std::memset(&header, 0, sizeof header);
        header.ts.tv_sec = seconds++;
        header.caplen = bpf_u_int32(frame.size());
        header.len = bpf_u_int32(frame.size());
        pcap_dump(reinterpret_cast<u_char*>(dumper), &header, reinterpret_cast<const u_char*>(frame.constData()));
    }
    // Flushed before the close because pcap_dump_close returns nothing: this is where a failed
    // write can still be reported.
    const bool flushed = pcap_dump_flush(dumper) == 0;
    pcap_dump_close(dumper);
    pcap_close(dead);
    return flushed;
}

bool filterMatches(const QByteArray& frame)
{
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65536);
    if (dead == nullptr)
        return false;
    bpf_program program;
    // A filter that does not compile gives false as well, just like a frame that does not match.
    if (pcap_compile(dead, &program, wire::kCaptureFilter, 1, PCAP_NETMASK_UNKNOWN) != 0) {
        pcap_close(dead);
        return false;
    }
    pcap_pkthdr header;
    std::memset(&header, 0, sizeof header);
    header.caplen = bpf_u_int32(frame.size());
    header.len = bpf_u_int32(frame.size());
    const int matched = pcap_offline_filter(&program, &header, reinterpret_cast<const u_char*>(frame.constData()));
    pcap_freecode(&program);
    pcap_close(dead);
    return matched != 0;
}

// Stops at the first device of that name. A failed listing leaves found false; an adapter listed
// without addresses gives true and an empty list.
QVector<PcapAddressEntry> pcapAddressEntries(const QString& adapter, bool* found)
{
    QVector<PcapAddressEntry> entries;
    *found = false;
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t* all = nullptr;
    if (pcap_findalldevs(&all, errbuf) != 0)
        return entries;
    for (const pcap_if_t* dev = all; dev != nullptr; dev = dev->next) {
        if (adapter != QString::fromLocal8Bit(dev->name))
            continue;
        *found = true;
        for (const pcap_addr_t* entry = dev->addresses; entry != nullptr; entry = entry->next) {
            PcapAddressEntry e;
            // An entry without an address is kept as -1, so order and count still match libpcap's.
            e.family = entry->addr ? entry->addr->sa_family : -1;
            if (e.family == AF_INET) {
                char text[INET_ADDRSTRLEN] = {};
                const auto* in = reinterpret_cast<const sockaddr_in*>(entry->addr);
                if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr)
                    e.address = QString::fromLatin1(text);
            }
            // The mask's own family decides, so an entry without an address can still report a
            // netmask.
            if (entry->netmask != nullptr && entry->netmask->sa_family == AF_INET) {
                e.hasNetmask = true;
                e.netmask = reinterpret_cast<const sockaddr_in*>(entry->netmask)->sin_addr.s_addr;
            }
            entries.append(e);
        }
        break;
    }
    pcap_freealldevs(all);
    return entries;
}

namespace {

// Only AF_INET text is parsed. For another family the bytes after the family stay zero, whatever
// the text says.
std::unique_ptr<sockaddr_storage> fakeSockaddr(int family, const QString& text)
{
    auto address = std::make_unique<sockaddr_storage>();
    std::memset(address.get(), 0, sizeof(sockaddr_storage));
    address->ss_family = sa_family_t(family);
    if (family == AF_INET) {
        sockaddr_in in;
        std::memset(&in, 0, sizeof in);
        in.sin_family = AF_INET;
        inet_pton(AF_INET, text.toLatin1().constData(), &in.sin_addr);
        std::memcpy(address.get(), &in, sizeof in);
    }
    return address;
}

} // namespace

AdapterInfo describeFakeAdapter(const QString& name, const QVector<FakeAddressEntry>& entries)
{
    std::vector<std::unique_ptr<sockaddr_storage>> storage;
    // Sized once: the next pointers refer to elements of this vector, so it must not grow
    // afterwards.
    std::vector<pcap_addr_t> addresses(size_t(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        pcap_addr_t& entry = addresses[size_t(i)];
        std::memset(&entry, 0, sizeof entry);
        const FakeAddressEntry& fake = entries.at(i);
        if (fake.family >= 0) {
            storage.push_back(fakeSockaddr(fake.family, fake.address));
            entry.addr = reinterpret_cast<sockaddr*>(storage.back().get());
        }
        if (!fake.netmask.isEmpty()) {
            // Family -1 cannot label a sockaddr, so the mask of an entry without an address is
            // built as IPv4.
            storage.push_back(fakeSockaddr(fake.family < 0 ? AF_INET : fake.family, fake.netmask));
            entry.netmask = reinterpret_cast<sockaddr*>(storage.back().get());
        }
        entry.next = i + 1 < entries.size() ? &addresses[size_t(i + 1)] : nullptr;
    }
    QByteArray deviceName = name.toLocal8Bit();
    pcap_if_t device;
    std::memset(&device, 0, sizeof device);
    device.name = deviceName.data();
    device.addresses = addresses.empty() ? nullptr : addresses.data();
    return describeAdapter(device);
}
