// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputdevice.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

// Writes straight to a file descriptor with no buffer of its own, so writeData() meets an error in
// the very call that caused it and records its text and whether the pipe's reader is gone.
OutputDevice::OutputDevice(int descriptor) : m_descriptor(descriptor)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 OutputDevice::readData(char*, qint64)
{
    return -1;
}

qint64 OutputDevice::writeData(const char* data, qint64 size)
{
    qint64 written = 0;
    while (written < size) {
        const ssize_t n = ::write(m_descriptor, data + written, size_t(size - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing sets no errno, so it is reported as EIO instead of being
            // retried endlessly.
            const int error = n < 0 ? errno : EIO;
            m_readerGone = error == EPIPE;
            m_failure = QString::fromLocal8Bit(::strerror(error));
            setErrorString(m_failure);
            return -1;
        }
        written += n;
    }
    return written;
}
