// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the window benchmarks share: memory, the GUI thread's longest busy stretch, the emulator in
// the device namespace of tests/net/with-netns.sh, and waiting on the event loop.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <functional>

#include <sys/resource.h>
#include <unistd.h>

namespace bench {

// Settings and history of the benchmark's own, in `home`, never the user's; history stays on, as
// the window starts. Called before the application object is made.
inline void useOwnHome(const QTemporaryDir& home)
{
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("QUILLSCOPE_HISTORY", home.filePath(QStringLiteral("history.sqlite")).toLocal8Bit());
}

inline double rssMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : -1;
}

// The program's resident memory, and the part of it that is the capture rings (the sockets'
// mappings: a fixed cost of each open capture, whatever the number of devices, resident once traffic
// has filled it), in MB, from one pass over the mappings. Read apart, a ring mapped between the two
// reads would count in one and not in the other.
struct Resident {
    double totalMb = -1;
    double ringMb = -1;
    double beyondRingMb() const { return totalMb - ringMb; }
};

inline Resident residentMb()
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    double totalKb = 0;
    double ringKb = 0;
    bool socket = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields.at(0).contains('-') && !fields.at(0).endsWith(':')) {
            socket = fields.size() >= 6 && fields.at(5).startsWith("socket:");
        } else if (fields.size() >= 2 && fields.at(0) == "Rss:") {
            totalKb += fields.at(1).toDouble();
            if (socket)
                ringKb += fields.at(1).toDouble();
        }
    }
    return {totalKb / 1024.0, ringKb / 1024.0};
}

// Counts how long the GUI thread goes without turning its event loop: a 1 ms timer that notes the
// longest gap between two of its ticks, and how much of that gap the thread spent running on a core
// (the rest it waited for one: on a machine whose cores the emulator shares, a long gap with little
// time running is the machine's, not the program's work).
class Heartbeat : public QObject {
public:
    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 running = threadCpuNs();
            if (m_last > 0 && now - m_last > m_longest) {
                m_longest = now - m_last;
                m_longestRunning = running - m_lastRunning;
            }
            m_last = now;
            m_lastRunning = running;
            if (m_onTick)
                m_onTick();
        });
        m_clock.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    void start()
    {
        reset();
        m_timer.start();
    }
    void reset()
    {
        m_longest = 0;
        m_longestRunning = 0;
        m_last = 0;
    }
    double longestMs() const { return m_longest / 1e6; }
    // Of the longest gap, the time the GUI thread ran.
    double longestRunningMs() const { return m_longestRunning / 1e6; }
    void onTick(std::function<void()> f) { m_onTick = std::move(f); }

    // The CPU time the calling thread has used.
    static qint64 threadCpuNs()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastRunning = 0;
    qint64 m_longest = 0;
    qint64 m_longestRunning = 0;
    std::function<void()> m_onTick;
};

// The device emulator in the device namespace. With watch, it reports its requests and readiness:
// readyAt and firstRequestAt are times on `clock` (-1 until seen).
class Emulator : public QObject {
public:
    void start(const QStringList& args, const QElapsedTimer* clock = nullptr)
    {
        launch(QStringLiteral("ip"), commandLine(args, clock), clock);
    }
    // Starts a process now that starts the emulator on go(). Forking a process of some hundred
    // megabytes marks all its pages copy-on-write: the GUI thread then takes a page fault for each
    // page it writes, up to 200 ms of it, which the benchmark would count as the program's own.
    void prepare(const QStringList& args, const QElapsedTimer* clock = nullptr)
    {
        launch(QStringLiteral("sh"),
               QStringList{QStringLiteral("-c"), QStringLiteral("read -r cue && exec ip \"$@\""), QStringLiteral("sh")}
                   << commandLine(args, clock),
               clock);
    }
    void go() { m_process.write("go\n"); }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }
    ~Emulator() override { stop(); }

    qint64 readyAt = -1;
    qint64 firstRequestAt = -1;
    int requests = 0;

private:
    QStringList commandLine(const QStringList& args, const QElapsedTimer* clock) const
    {
        QStringList all{QStringLiteral("netns"),           QStringLiteral("exec"),
                        qEnvironmentVariable("QS_NS_DEV"), qEnvironmentVariable("QS_EMULATOR"),
                        QStringLiteral("--interface"),     qEnvironmentVariable("QS_IF_DEV")};
        all << args;
        if (clock)
            all << QStringLiteral("--log-requests");
        return all;
    }
    void launch(const QString& program, const QStringList& args, const QElapsedTimer* clock)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_clock = clock;
        if (clock)
            connect(&m_process, &QProcess::readyReadStandardOutput, this, [this] { read(); });
        else
            m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(program, args);
        m_process.waitForStarted();
    }
    void read()
    {
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine();
            if (line.contains("\"event\":\"ready\"") && readyAt < 0)
                readyAt = m_clock->elapsed();
            if (line.contains("\"event\":\"discover\"")) {
                if (firstRequestAt < 0)
                    firstRequestAt = m_clock->elapsed();
                ++requests;
            }
        }
    }

    QProcess m_process;
    const QElapsedTimer* m_clock = nullptr;
};

// CPU time this process has used so far, in milliseconds.
inline double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// Runs the event loop until `done` holds or `ms` pass; false on time-out. Sleeps between events, so
// the benchmark's own waiting costs no CPU.
inline bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.setSingleShot(true);
    while (!done()) {
        const qint64 left = ms - timer.elapsed();
        if (left < 0)
            return false;
        wake.start(int(std::min<qint64>(left, 50)) + 1);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

inline void settle(int ms)
{
    waitUntil([] { return false; }, ms);
}

} // namespace bench
