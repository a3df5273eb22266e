// SPDX-License-Identifier: GPL-3.0-or-later
// quillscope-devemu: answers discovery requests and applies commands like a set of real devices,
// on one interface, printing one JSON line per event on stdout.

#include "devicelink.h"
#include "devices.h"
#include "jsonline.h"
#include "options.h"
#include "version.h"

#include <QCoreApplication>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace devemu;

namespace {

// Command frames only: 59 bytes (60 once padded to the Ethernet minimum) or 135 bytes.
const char kCommandFilter[] = "udp dst port 3999 and (len == 59 or len == 60 or len == 135)";

// Exit codes: 0 after a stop signal, help or version text; 1 when the signal setup, the capture or
// poll fails; 2 when the options are rejected.
constexpr int kExitOk = 0;
constexpr int kExitCapture = 1;
constexpr int kExitUsage = 2;

// Written by the signal handler, read by the poll loop: a signal ends the loop promptly.
int g_wakePipe[2] = {-1, -1};

// Does nothing but write one byte, because few functions may be called from a signal handler.
// errno is put back since the interrupted code may be about to read it.
extern "C" void onSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(g_wakePipe[1], &byte, 1);
    errno = saved;
}

// The pipe is made before the handlers are installed, because onSignal writes to it from the first
// signal on.
bool installSignalHandlers()
{
    if (pipe(g_wakePipe) != 0)
        return false;
    for (const int fd : g_wakePipe) {
        // Without O_NONBLOCK a write to a full pipe would block inside the handler.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGINT, &action, nullptr) != 0 || sigaction(SIGTERM, &action, nullptr) != 0)
        return false;
    // A reader that goes away must not kill the emulator; lost output is simply lost.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

// Flushes after each line, since stdout is fully buffered when it is a pipe and a reader would
// otherwise get events late.
void printLine(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void printError(const QString& message)
{
    std::fprintf(stderr, "quillscope-devemu: %s\n", message.toLocal8Bit().constData());
}

// Uses the wall clock, not the steady Clock, because deliver subtracts capture times that count
// from the epoch.
qint64 epochMicros()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Prints the events, then sends every burst back to back.
void deliver(Outcome& outcome, DeviceLink& link, bool stats)
{
    for (const QByteArray& line : outcome.events)
        printLine(line);
    for (const ReplyBurst& burst : outcome.bursts) {
        int sent = 0;
        QString error;
        // A frame that fails to send does not stop the burst; the rest are still tried and the
        // failures are counted below.
        for (const QByteArray& frame : burst.frames) {
            if (link.send(frame, error))
                ++sent;
        }
        // A burst without a request time reports 0 micros rather than the whole time since the
        // epoch.
        const qint64 micros = burst.requestMicros > 0 ? epochMicros() - burst.requestMicros : 0;
        const int failed = int(burst.frames.size()) - sent;
        if (failed > 0)
            printError(QStringLiteral("%1 of %2 replies not sent: %3").arg(failed).arg(burst.frames.size()).arg(error));
        if (stats)
            printLine(JsonLine("burst").add("replies", sent).add("failed", failed).add("micros", micros).text());
    }
    // main reuses one Outcome for all passes, so anything left here would be printed and sent
    // again.
    outcome.events.clear();
    outcome.bursts.clear();
}

// Gives poll its timeout in milliseconds: -1 waits without limit when nothing is pending, and an
// overdue deadline gives 0. The cap of 60000 keeps the value well inside int; a longer wait just
// wakes up early and is computed again.
int pollTimeout(const DeviceSet& devices)
{
    const auto next = devices.nextDeadline();
    if (!next)
        return -1;
    // Rounds up so that poll does not return before the deadline: with 0.4 ms left, truncation
    // would give 0 and the loop would spin until the time came.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return int(std::max<long long>(0, std::min<long long>(wait, 60000)));
}

} // namespace

// Sets up in order: options, signal handlers, capture, devices. Each loop pass then waits for a
// signal, a frame or a deadline, lets the devices collect their output in outcome, and delivers it
// at the end of the pass.
int main(int argc, char* argv[])
{
    // Must exist before parseOptions, which reads the arguments and the application name and
    // version through it.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillscope-devemu"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QS_VERSION));

    EmulatorOptions options;
    QString text;
    switch (parseOptions(QCoreApplication::arguments(), options, text)) {
    case ParseOutcome::Help:
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return kExitOk;
    case ParseOutcome::Error:
        printError(text);
        std::fputs("Try --help.\n", stderr);
        return kExitUsage;
    case ParseOutcome::Run:
        break;
    }

    if (!installSignalHandlers()) {
        printError(QStringLiteral("cannot install signal handlers"));
        return kExitCapture;
    }
    DeviceLink link;
    QString error;
    if (!link.open(options.interfaceName, kCommandFilter, error)) {
        printError(QStringLiteral("cannot open a capture on %1: %2").arg(options.interfaceName, error));
        return kExitCapture;
    }

    Behaviour behaviour;
    behaviour.replyLength = options.shortReply ? wire::kReplyMin : wire::kReplyMax;
    behaviour.replyDelay = std::chrono::milliseconds(options.delayMs);
    behaviour.rebootSilence = std::chrono::milliseconds(options.rebootSilenceMs);
    behaviour.verbose = options.verbose;
    behaviour.logRequests = options.logRequests;
    behaviour.answerRequests = options.answerRequests;
    behaviour.ignoreCommands = options.ignoreCommands;
    behaviour.pushRate = options.pushRate;
    behaviour.pushFor = std::chrono::seconds(options.pushSeconds);
    behaviour.junkEvery = std::chrono::milliseconds(options.junkMs);
    behaviour.applyDelay = std::chrono::milliseconds(options.applyDelayMs);
    behaviour.nameFirst = std::chrono::milliseconds(options.nameFirstMs);
    behaviour.revertAfter = std::chrono::milliseconds(options.revertAfterMs);
    behaviour.twin = options.twin;
    behaviour.restoreRestarts = options.restoreRestarts;
    DeviceSet devices(options.devices, behaviour, options.ignoring);
    devices.start(Clock::now());

    // Printed only once the capture is open, so a reader can take this line as the sign that
    // requests will be seen.
    printLine(JsonLine("ready").add("interface", options.interfaceName).add("devices", devices.size()).text());

    int exitCode = kExitOk;
    Outcome outcome;
    std::vector<CapturedFrame> frames;
    for (;;) {
        pollfd fds[2] = {{g_wakePipe[0], POLLIN, 0}, {link.descriptor(), POLLIN, 0}};
        const int ready = poll(fds, 2, pollTimeout(devices));
        // An interrupted poll is no failure; the pass goes on and the wake pipe tells whether to
        // stop.
        if (ready < 0 && errno != EINTR) {
            printError(QStringLiteral("poll failed"));
            exitCode = kExitCapture;
            break;
        }
        if (fds[0].revents != 0)
            break;
        // Runs before the new frames are handled, so that reboots and delayed changes already due
        // take effect first.
        devices.advance(Clock::now(), outcome);
        if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            printError(QStringLiteral("the capture on %1 failed").arg(options.interfaceName));
            exitCode = kExitCapture;
            break;
        }
        if (fds[1].revents & POLLIN) {
            frames.clear();
            if (!link.readPending(frames, error)) {
                printError(QStringLiteral("capture on %1: %2").arg(options.interfaceName, error));
                exitCode = kExitCapture;
                break;
            }
            for (const CapturedFrame& frame : frames)
                devices.handleFrame(frame.bytes, frame.micros, Clock::now(), outcome);
        }
        deliver(outcome, link, options.stats);
    }
    link.close();
    return exitCode;
}
