#include "testsupport.h"

#include "frame.h"

#include <QFile>

#include <pcap.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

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
    long seconds = 1700000000;
    for (const QByteArray& frame : frames) {
        pcap_pkthdr header;
        std::memset(&header, 0, sizeof header);
        header.ts.tv_sec = seconds++;
        header.caplen = bpf_u_int32(frame.size());
        header.len = bpf_u_int32(frame.size());
        pcap_dump(reinterpret_cast<u_char*>(dumper), &header, reinterpret_cast<const u_char*>(frame.constData()));
    }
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
    if (pcap_compile(dead, &program, wire::kCaptureFilter, 1, PCAP_NETMASK_UNKNOWN) != 0) {
        pcap_close(dead);
        return false;
    }
    pcap_pkthdr header;
    std::memset(&header, 0, sizeof header);
    header.caplen = bpf_u_int32(frame.size());
    header.len = bpf_u_int32(frame.size());
    const int matched =
        pcap_offline_filter(&program, &header, reinterpret_cast<const u_char*>(frame.constData()));
    pcap_freecode(&program);
    pcap_close(dead);
    return matched != 0;
}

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
            e.family = entry->addr ? entry->addr->sa_family : -1;
            if (e.family == AF_INET) {
                char text[INET_ADDRSTRLEN] = {};
                const auto* in = reinterpret_cast<const sockaddr_in*>(entry->addr);
                if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr)
                    e.address = QString::fromLatin1(text);
            }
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
