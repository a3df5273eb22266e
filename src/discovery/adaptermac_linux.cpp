// SPDX-License-Identifier: GPL-3.0-or-later
#include "adaptermac.h"

#include <QByteArray>
#include <QString>

#include <cstring>

#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The interface's hardware address from the kernel (SIOCGIFHWADDR); false for unknown names.
bool hardwareAddress(const QString& adapterName, sockaddr& address)
{
    const QByteArray name = adapterName.toLocal8Bit();
    // A name must leave room for its final NUL in ifr_name, so its size stays below IFNAMSIZ. One
    // with a NUL inside would be cut there and could match another interface.
    if (name.isEmpty() || name.size() >= IFNAMSIZ || name.contains('\0'))
        return false;
    ifreq request;
    std::memset(&request, 0, sizeof request);
    std::memcpy(request.ifr_name, name.constData(), size_t(name.size()));

    // The socket is just a handle for the ioctl; nothing is sent on it.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int rc = ::ioctl(fd, SIOCGIFHWADDR, &request);
    ::close(fd);
    if (rc != 0)
        return false;
    address = request.ifr_hwaddr;
    return true;
}

} // namespace

int adapterMac(const QString& adapterName, quint8 out[6])
{
    sockaddr address{};
    // In this reply sa_family holds the ARPHRD hardware type, not an address family such as
    // AF_INET.
    if (out == nullptr || !hardwareAddress(adapterName, address) || address.sa_family != ARPHRD_ETHER)
        return -1;
    std::memcpy(out, address.sa_data, 6);
    return 0;
}

bool adapterIsEthernet(const QString& adapterName)
{
    sockaddr address{};
    return hardwareAddress(adapterName, address) && address.sa_family == ARPHRD_ETHER;
}

quint32 adapterIdentity(const QString& adapterName)
{
    const QByteArray name = adapterName.toLocal8Bit();
    // The same name test as in hardwareAddress; 0 also serves as if_nametoindex's own answer for
    // an unknown name.
    if (name.isEmpty() || name.size() >= IFNAMSIZ || name.contains('\0'))
        return 0;
    return ::if_nametoindex(name.constData());
}
