#include "adaptermac.h"

#include <QByteArray>
#include <QString>

#include <cstring>

#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// On Linux the interface's hardware address comes from the kernel (SIOCGIFHWADDR).
int adapterMac(const QString& adapterName, quint8 out[6])
{
    const QByteArray name = adapterName.toLocal8Bit();
    if (out == nullptr || name.isEmpty() || name.size() >= IFNAMSIZ || name.contains('\0'))
        return -1;
    ifreq request;
    std::memset(&request, 0, sizeof request);
    std::memcpy(request.ifr_name, name.constData(), size_t(name.size()));

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int rc = ::ioctl(fd, SIOCGIFHWADDR, &request);
    ::close(fd);
    if (rc != 0 || request.ifr_hwaddr.sa_family != ARPHRD_ETHER)
        return -1;
    std::memcpy(out, request.ifr_hwaddr.sa_data, 6);
    return 0;
}
