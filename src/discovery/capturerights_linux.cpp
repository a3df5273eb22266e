// SPDX-License-Identifier: GPL-3.0-or-later
#include "capturerights.h"

#include <cerrno>

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <sys/socket.h>
#include <unistd.h>

// Tries to open a raw packet socket and closes it at once; only EPERM or EACCES counts as lacking
// rights.
bool haveCaptureRights()
{
    const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (fd < 0)
        return errno != EPERM && errno != EACCES;
    ::close(fd);
    return true;
}
