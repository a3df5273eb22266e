// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the GUI thread is when it stops turning its event loop for long: a timer in the GUI thread
// notes each turn; a thread of the benchmark's own looks every 50 ms, and when no turn came for
// longer than the limit it interrupts the GUI thread (SIGUSR2), which writes its stack to standard
// error. While the stretch lasts, a stack is written every limit again, so a long stall shows where
// its time goes. Benchmarks only: the stacks need the programs linked with their symbols exported.

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <thread>

#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

namespace bench {

class GuiWatchdog : public QObject {
public:
    explicit GuiWatchdog(int limitMs = 1000) : m_limitMs(limitMs), m_gui(pthread_self())
    {
        struct sigaction action = {};
        action.sa_handler = &GuiWatchdog::writeStack;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGUSR2, &action, nullptr);
        // backtrace() loads its unwinder on first use: not inside a signal handler.
        void* warm[1];
        backtrace(warm, 1);
        pthread_getcpuclockid(m_gui, &m_guiCpu);
        connect(&m_tick, &QTimer::timeout, this, [this] {
            m_lastTurnRunning.store(guiRunningMs());
            m_lastTurn.store(nowMs());
        });
        m_lastTurnRunning.store(guiRunningMs());
        m_lastTurn.store(nowMs());
        m_tick.start(10);
        m_thread = std::thread([this] { watch(); });
    }
    ~GuiWatchdog() override
    {
        m_stop.store(true);
        m_thread.join();
    }
    GuiWatchdog(const GuiWatchdog&) = delete;
    GuiWatchdog& operator=(const GuiWatchdog&) = delete;

    // Stretches over the limit so far.
    int stalls() const { return m_stalls.load(); }

private:
    static qint64 nowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // The GUI thread's time on a core so far.
    qint64 guiRunningMs() const
    {
        timespec ts{};
        clock_gettime(m_guiCpu, &ts);
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
    static void writeStack(int)
    {
        void* frames[64];
        const int n = backtrace(frames, 64);
        backtrace_symbols_fd(frames, n, STDERR_FILENO);
    }
    void watch()
    {
        qint64 reportedFor = -1;
        qint64 nextAt = 0;
        while (!m_stop.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const qint64 last = m_lastTurn.load();
            const qint64 busy = nowMs() - last;
            if (busy <= m_limitMs)
                continue;
            if (reportedFor != last) {
                reportedFor = last;
                nextAt = 0;
                m_stalls.fetch_add(1);
            }
            if (busy < nextAt)
                continue;
            nextAt = busy + m_limitMs;
            std::fprintf(
                stderr, "== watchdog: the GUI thread has been busy for %lld ms (running for %lld of them), at:\n",
                static_cast<long long>(busy), static_cast<long long>(guiRunningMs() - m_lastTurnRunning.load()));
            std::fflush(stderr);
            pthread_kill(m_gui, SIGUSR2);
        }
    }

    const int m_limitMs;
    const pthread_t m_gui;
    QTimer m_tick;
    clockid_t m_guiCpu = CLOCK_THREAD_CPUTIME_ID;
    std::atomic<qint64> m_lastTurn{0};
    std::atomic<qint64> m_lastTurnRunning{0};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_stalls{0};
    std::thread m_thread;
};

} // namespace bench
