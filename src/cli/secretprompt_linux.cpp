// SPDX-License-Identifier: GPL-3.0-or-later
#include "secretprompt.h"

#include <QByteArray>

#include <cstdio>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

bool promptSecret(const QString& prompt, QString& secret)
{
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0)
        return false;
    termios saved{};
    const bool isTerminal = ::tcgetattr(tty, &saved) == 0;
    if (!isTerminal) {
        ::close(tty);
        return false;
    }
    termios silent = saved;
    silent.c_lflag &= ~tcflag_t(ECHO);
    silent.c_lflag |= ECHONL;
    const QByteArray text = prompt.toLocal8Bit();
    [[maybe_unused]] ssize_t n = ::write(tty, text.constData(), size_t(text.size()));
    ::tcsetattr(tty, TCSAFLUSH, &silent);
    QByteArray line;
    bool complete = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(tty, &c, 1);
        if (n == 1 && c != '\n') {
            if (line.size() < 4096)
                line.append(c);
            continue;
        }
        // A whole line, or the end of input; anything else (Ctrl+C among them) gives no secret.
        complete = n >= 0;
        break;
    }
    // The terminal gets its echo back whatever happened.
    ::tcsetattr(tty, TCSAFLUSH, &saved);
    ::close(tty);
    if (line.endsWith('\r'))
        line.chop(1);
    if (complete)
        secret = QString::fromLocal8Bit(line);
    line.fill('\0');
    return complete;
}
