// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick for the engine's cost: a plain capture loop that does only what the hardware makes
// necessary (ask every 1.1 s, take every reply off the ring and look at it), with no threads,
// queues or records. Prints the frames it read and the CPU time it used.
//   capture_loop INTERFACE SECONDS
#include "adaptermac.h"
#include "adapters.h"
#include "frame.h"

#include <pcap.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>

#include <poll.h>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const QString adapter = QString::fromLocal8Bit(argv[1]);
    const int seconds = QByteArray(argv[2]).toInt();
    QString address;
    for (const AdapterInfo& info : listAdapters(nullptr)) {
        if (info.name == adapter)
            address = info.address;
    }
    MacAddress mac{};
    adapterMac(adapter, mac.data());
    const QByteArray request = buildDiscoveryRequest(mac, ipToInt(address));

    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = pcap_create(argv[1], errbuf);
    pcap_set_snaplen(handle, 512);
    pcap_set_promisc(handle, 1);
    pcap_set_immediate_mode(handle, 1);
    pcap_set_buffer_size(handle, 32 * 1024 * 1024);
    if (!handle || pcap_activate(handle) < 0)
        return 1;
    bpf_program program{};
    pcap_compile(handle, &program, wire::kCaptureFilter, 1, 0);
    pcap_setfilter(handle, &program);
    pcap_setnonblock(handle, 1, errbuf);
    const int fd = pcap_get_selectable_fd(handle);

    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    auto nextRequest = Clock::now();
    long long frames = 0;
    unsigned checksum = 0;
    while (Clock::now() < end) {
        if (Clock::now() >= nextRequest) {
            pcap_sendpacket(handle, reinterpret_cast<const u_char*>(request.constData()), request.size());
            nextRequest += std::chrono::milliseconds(1100);
        }
        pcap_pkthdr* header = nullptr;
        const u_char* data = nullptr;
        int rc = 0;
        while ((rc = pcap_next_ex(handle, &header, &data)) == 1) {
            ++frames;
            checksum += data[header->caplen - 1]; // looked at, so the read is not for nothing
        }
        pollfd wait{fd, POLLIN, 0};
        poll(&wait, 1, 20);
    }
    pcap_stat stats{};
    pcap_stats(handle, &stats);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    std::printf("frames=%lld dropped=%u cpu_ms=%.0f cpu_percent=%.1f (%u)\n", frames, stats.ps_drop, cpu,
                100.0 * cpu / (seconds * 1000.0), checksum & 1u);
    pcap_close(handle);
    return 0;
}
