// SPDX-License-Identifier: GPL-3.0-or-later
// What may confirm a command: replies judged before deadlines, capture times on one clock, and a
// model that drives the confirmation through many generated schedules and checks, after every step,
// that nothing is called applied without the evidence on the wire.
#include "captureclock.h"
#include "cmdinfo.h"
#include "commandtracker.h"
#include "devicesession.h"
#include "labrecord.h"
#include "macindex.h"
#include "monotonicclock.h"
#include "replyqueue.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

Q_DECLARE_METATYPE(CommandResult)

namespace {

cmd_info record(int mac, quint8 lastOctet, const char* name)
{
    return labRecord(0x20, mac, lastOctet, name);
}

// ---- the model ---------------------------------------------------------------------------------

using Interval = std::pair<qint64, qint64>;

bool within(const std::vector<Interval>& intervals, qint64 t)
{
    for (const Interval& i : intervals) {
        if (t >= i.first && t < i.second)
            return true;
    }
    return false;
}

// One generated schedule: what the device does after the command, and what befalls the program.
struct Schedule {
    quint64 seed = 0;
    CommandKind kind = CommandKind::SetConfiguration;
    qint64 sendAt = 0;
    int deadlineMs = 0;
    bool takeInBeforeSend = true; // the sender takes the waiting replies in first, as it should
    // The device.
    bool reacts = false;          // applies the command at all
    qint64 reactAfterMs = 0;      // after the send
    qint64 restartSilenceMs = 0;  // reboot, and a restore that restarts: silent this long
    bool restoreRestarts = false; // restore: silent, then back with the factory record
    qint64 revertAfterMs = 0;     // set: undone again this long after it took (0: never)
    qint64 quietBeforeMs = 0;     // silent this long right before the send
    qint64 quietAfterMs = 0;      // and this long after it
    double loss = 0;              // each reply lost on the way
    int replyDelayMaxMs = 0;      // after a request
    bool twin = false;            // another device answers as the same MAC
    bool stranger = false;        // another MAC answers too
    int unaskedEveryMs = 0;       // the device also answers unasked (0: never)
    // The program.
    std::vector<Interval> stalls; // the program stands still (threads stopped, machine suspended)
    std::vector<Interval> pauses; // the user stopped capture
    std::vector<qint64> gaps;     // the capture missed frames (drops, a failing read)
    double requestFailure = 0;
    qint64 leftOutAt = -1; // the user left the adapter out
    int intakeMinMs = 50;
    int intakeMaxMs = 50;

    QString describe() const
    {
        return QStringLiteral("seed %1 (QS_SCHEDULE_SEED=%1 replays it): kind %2, reacts %3 after %4 ms, quiet %5 ms "
                              "before and %6 after, loss %7, twin %8, stalls %9, pauses %10, gaps %11, left out at %12")
            .arg(seed)
            .arg(int(kind))
            .arg(reacts)
            .arg(reactAfterMs)
            .arg(quietBeforeMs)
            .arg(quietAfterMs)
            .arg(loss)
            .arg(twin)
            .arg(int(stalls.size()))
            .arg(int(pauses.size()))
            .arg(int(gaps.size()))
            .arg(leftOutAt);
    }
};

Schedule generate(quint64 seed)
{
    std::mt19937_64 random(seed);
    auto uniform = [&](qint64 low, qint64 high) { return std::uniform_int_distribution<qint64>(low, high)(random); };
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
    Schedule s;
    s.seed = seed;
    s.kind = CommandKind(uniform(0, 2));
    s.sendAt = uniform(3000, 9000);
    s.deadlineMs = s.kind == CommandKind::SetConfiguration ? int(uniform(2000, 10000)) : int(uniform(4000, 30000));
    s.takeInBeforeSend = chance(0.6);
    s.reacts = chance(0.6);
    s.reactAfterMs = uniform(0, 3000);
    s.restartSilenceMs = uniform(500, 9000);
    s.restoreRestarts = chance(0.5);
    s.revertAfterMs = chance(0.2) ? uniform(200, 4000) : 0;
    s.quietBeforeMs = chance(0.4) ? uniform(500, 8000) : 0;
    s.quietAfterMs = chance(0.3) ? uniform(0, 3000) : 0;
    s.loss = chance(0.5) ? std::uniform_real_distribution<double>(0, 0.6)(random) : 0;
    s.replyDelayMaxMs = int(uniform(1, 900));
    s.twin = chance(0.1);
    s.stranger = chance(0.3);
    s.unaskedEveryMs = chance(0.2) ? int(uniform(50, 2000)) : 0;
    const qint64 end = s.sendAt + s.deadlineMs + 8000;
    for (int i = uniform(0, 3); i > 0; --i) {
        const qint64 at = uniform(0, end);
        s.stalls.push_back({at, at + uniform(100, 9000)});
    }
    for (int i = chance(0.3) ? uniform(1, 2) : 0; i > 0; --i) {
        const qint64 at = uniform(0, end);
        s.pauses.push_back({at, at + uniform(100, 6000)});
    }
    for (int i = uniform(0, 3); i > 0; --i)
        s.gaps.push_back(uniform(0, end));
    s.requestFailure = chance(0.3) ? 0.3 : 0;
    s.leftOutAt = chance(0.1) ? uniform(s.sendAt, end) : -1;
    s.intakeMinMs = int(uniform(10, 100));
    s.intakeMaxMs = s.intakeMinMs + int(uniform(0, 2000));
    return s;
}

// What happened on the wire, as a witness that sees everything: the ground the outcomes are held to.
struct Truth {
    struct Reply {
        qint64 capturedMs;
        cmd_info info;
    };
    std::vector<Reply> replies;   // of the commanded MAC, as captured, in capture order
    std::vector<qint64> requests; // sent successfully on the device's capture
    std::vector<qint64> gaps;     // the capture's stretch began anew
    qint64 sentMs = -1;
    qint64 leftOutAt = -1;

    int requestsBetween(qint64 after, qint64 before) const
    {
        return int(std::count_if(requests.begin(), requests.end(), [&](qint64 t) { return t > after && t < before; }));
    }
    bool gapBetween(qint64 after, qint64 through) const
    {
        return std::any_of(gaps.begin(), gaps.end(), [&](qint64 t) { return t > after && t <= through; });
    }
    // A stretch wholly after the send, up to a reply captured by `until`, with the device silent, the
    // capture hearing all along and enough requests unanswered; then the device answering the next
    // request too.
    // A silence that began before the send (a request long enough before it went unanswered) proves
    // nothing, however long it lasts after the send.
    bool silenceSeen(qint64 until) const
    {
        qint64 from = sentMs;
        qint64 lastBefore = std::numeric_limits<qint64>::min() / 2;
        for (const Reply& r : replies) {
            if (r.capturedMs < sentMs)
                lastBefore = r.capturedMs;
        }
        bool quietAtSend =
            requestsBetween(lastBefore + CommandTracker::kAnswerWithinMs, sentMs - CommandTracker::kAnswerWithinMs) > 0;
        qint64 backAt = -1;
        for (const Reply& r : replies) {
            if (r.capturedMs > until)
                break;
            if (r.capturedMs < sentMs)
                continue;
            if (backAt >= 0 && r.capturedMs > backAt) {
                // Back, and answering the next request too: a restart.
                if (!gapBetween(backAt, r.capturedMs) &&
                    requestsBetween(backAt + CommandTracker::kAnswerWithinMs,
                                    r.capturedMs - CommandTracker::kAnswerWithinMs) == 0)
                    return true;
                backAt = -1;
            }
            if (!quietAtSend && r.capturedMs - from >= CommandTracker::kSilenceMs && !gapBetween(from, r.capturedMs) &&
                requestsBetween(from, r.capturedMs) >= CommandTracker::kSilentRequests)
                backAt = r.capturedMs;
            from = r.capturedMs;
            quietAtSend = false;
        }
        return false;
    }
    // The record the MAC answered with last before this time.
    cmd_info lastBefore(qint64 t) const
    {
        cmd_info last{};
        for (const Reply& r : replies) {
            if (r.capturedMs >= t)
                break;
            last = r.info;
        }
        return last;
    }
    // kStreakReplies replies or more in a row after the send, with one record that `fits` takes, from
    // the first to the last across kStreakSpanMs.
    template <typename Fits> bool streakSeen(qint64 until, Fits fits) const
    {
        std::vector<const Reply*> streak;
        for (const Reply& r : replies) {
            if (r.capturedMs > until)
                break;
            if (r.capturedMs < sentMs)
                continue;
            if (!streak.empty() && std::memcmp(&r.info, &streak.front()->info, sizeof r.info) != 0)
                streak.clear();
            if (!fits(r.info))
                continue;
            streak.push_back(&r);
            const size_t n = streak.size();
            if (int(n) >= CommandTracker::kStreakReplies &&
                streak.back()->capturedMs - streak.front()->capturedMs >= CommandTracker::kStreakSpanMs)
                return true;
        }
        return false;
    }
};

// Runs one schedule; empty when every promise held, else what broke.
QString runSchedule(const Schedule& s)
{
    const cmd_info old = record(1, 10, "old");
    const cmd_info sentValues = record(1, 77, "new");
    const cmd_info factory = record(1, 99, "factory");
    const cmd_info stranger = record(2, 20, "stranger");
    std::mt19937_64 random(s.seed ^ 0x5bd1e995u);
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };

    qint64 now = 0;
    DeviceRegistry registry;
    registry.setClock([&now] { return now; });
    RequestLog requests;
    ReplyQueue queue;
    Truth truth;
    QString broken;
    struct Settled {
        CommandOutcome outcome;
        qint64 atMs;
    };
    std::vector<Settled> settled;
    QObject::connect(&registry.commands(), &CommandTracker::settled, [&](const CommandOutcome& outcome) {
        settled.push_back({outcome, now});
    });

    struct Frame {
        qint64 capturedMs;
        cmd_info info;
    };
    std::vector<Frame> ring; // captured, not yet read
    std::vector<Frame> due;  // answers on their way
    qint64 coveredSince = 0;
    auto gap = [&] {
        coveredSince = now;
        truth.gaps.push_back(now);
    };
    auto answering = [&](qint64 t) {
        if (truth.sentMs < 0)
            return !(t >= s.sendAt - s.quietBeforeMs && t < s.sendAt);
        if (t < truth.sentMs + s.quietAfterMs)
            return false;
        const qint64 reacted = truth.sentMs + s.reactAfterMs;
        const bool restarts = s.kind == CommandKind::Reboot || (s.kind == CommandKind::Restore && s.restoreRestarts);
        return !(s.reacts && restarts && t >= reacted && t < reacted + s.restartSilenceMs);
    };
    auto valuesAt = [&](qint64 t) {
        if (truth.sentMs < 0 || !s.reacts)
            return old;
        const qint64 reacted = truth.sentMs + s.reactAfterMs;
        switch (s.kind) {
        case CommandKind::SetConfiguration:
            if (t < reacted || (s.revertAfterMs > 0 && t >= reacted + s.revertAfterMs))
                return old;
            return sentValues;
        case CommandKind::Reboot:
            return old;
        case CommandKind::Restore:
            if (t < reacted + (s.restoreRestarts ? s.restartSilenceMs : 0))
                return old;
            return factory;
        }
        return old;
    };
    const bool trace = qEnvironmentVariableIsSet("QS_SCHEDULE_TRACE");
    auto file = [&] {
        ReplyBatch batch = queue.take();
        for (size_t i = 0; i < batch.size(); ++i) {
            const DeviceReply& r = batch[i];
            if (trace)
                qInfo("at %lld filed %lld (first %lld, covered since %lld, earlier %lld) ip %d", now, r.capturedMs,
                      r.firstCapturedMs, r.coveredSinceMs, r.earlier ? r.earlier->capturedMs : -1, r.info.ip[3]);
            if (r.earlier)
                registry.apply(r.earlier->info, QByteArray(59, '\x05'), CaptureHandle(), false,
                               {r.earlier->capturedMs, r.coveredSinceMs, r.firstCapturedMs, &requests});
            registry.apply(r.info, QByteArray(59, '\x05'), CaptureHandle(), false,
                           {r.capturedMs, r.coveredSinceMs, r.firstCapturedMs, &requests});
        }
    };
    // Every outcome is held to the evidence when it is given.
    auto check = [&] {
        for (const Settled& done : settled) {
            if (done.outcome.result != CommandResult::Applied)
                continue;
            if (truth.leftOutAt >= 0 && done.atMs >= truth.leftOutAt)
                return QStringLiteral("applied at %1, after the adapter was left out").arg(done.atMs);
            bool evidence = false;
            switch (s.kind) {
            case CommandKind::SetConfiguration:
                evidence = truth.streakSeen(done.atMs, [&](const cmd_info& info) {
                    return settingsOf(info).sameConfiguration(settingsOf(sentValues));
                });
                break;
            case CommandKind::Reboot:
                evidence = truth.silenceSeen(done.atMs);
                break;
            case CommandKind::Restore: {
                // A restart, or one record other than the one the MAC answered with last before the send,
                // in a row after it.
                const cmd_info before = truth.lastBefore(truth.sentMs);
                evidence = truth.silenceSeen(done.atMs) || truth.streakSeen(done.atMs, [&](const cmd_info& info) {
                    return std::memcmp(&info, &before, sizeof info) != 0;
                });
                break;
            }
            }
            if (!evidence)
                return QStringLiteral("applied at %1 without the evidence on the wire").arg(done.atMs);
        }
        return QString();
    };

    const qint64 end = s.sendAt + s.deadlineMs + 20000 + 10000 * qint64(s.pauses.size());
    qint64 nextRequest = 500;
    qint64 nextIntake = 0;
    qint64 nextJudge = 0;
    qint64 nextUnasked = s.unaskedEveryMs;
    bool wasStalled = false;
    bool wasPaused = false;
    bool leftOut = false;
    const quint64 key = macKey(macOf(old));
    for (now = 0; now <= end && broken.isEmpty(); now += 10) {
        const bool stalled = within(s.stalls, now);
        const bool paused = within(s.pauses, now);
        // The wire: answers arrive whatever the program does; the ring keeps them.
        for (auto it = due.begin(); it != due.end();) {
            if (it->capturedMs > now) {
                ++it;
                continue;
            }
            ring.push_back(*it);
            if (std::memcmp(it->info.mac, old.mac, 6) == 0)
                truth.replies.push_back({it->capturedMs, it->info});
            it = due.erase(it);
        }
        if (s.unaskedEveryMs > 0 && now >= nextUnasked) {
            nextUnasked += s.unaskedEveryMs;
            if (answering(now))
                due.push_back({now + 1, valuesAt(now)});
        }
        if (stalled) {
            wasStalled = true;
            continue;
        }
        // The program runs: the receive thread reads what the ring holds, unless capture is stopped.
        if (wasStalled && !paused)
            gap(); // a request due meanwhile went out late: nobody asked or heard
        wasStalled = false;
        if (s.leftOutAt >= 0 && now >= s.leftOutAt && !leftOut) {
            leftOut = true;
            truth.leftOutAt = now;
            registry.commands().onLeftOut(key);
        }
        if (paused != wasPaused) {
            if (paused) {
                registry.commands().pause(now);
            } else {
                registry.commands().resume(now);
                gap();
            }
            wasPaused = paused;
        }
        if (!paused && !leftOut) {
            std::sort(ring.begin(), ring.end(),
                      [](const Frame& a, const Frame& b) { return a.capturedMs < b.capturedMs; });
            for (const Frame& f : ring) {
                DeviceReply reply;
                reply.info = f.info;
                reply.capturedMs = f.capturedMs;
                reply.coveredSinceMs = coveredSince;
                queue.push(std::move(reply));
            }
            ring.clear();
            if (std::any_of(s.gaps.begin(), s.gaps.end(), [&](qint64 g) { return g > now - 10 && g <= now; }))
                gap();
            if (now >= nextRequest) {
                nextRequest = now + CommandTracker::kRequestIntervalMs;
                if (chance(s.requestFailure)) {
                    gap();
                } else {
                    requests.note(now);
                    truth.requests.push_back(now);
                    const qint64 at = now + 1 + qint64(random() % quint64(s.replyDelayMaxMs));
                    if (answering(at) && !chance(s.loss))
                        due.push_back({at, valuesAt(at)});
                    if (s.twin && chance(0.5))
                        due.push_back({at + 1, factory});
                    if (s.stranger)
                        due.push_back({at + 2, stranger});
                }
            }
        }
        if (now >= nextIntake) {
            file();
            nextIntake = now + s.intakeMinMs + qint64(random() % quint64(s.intakeMaxMs - s.intakeMinMs + 1));
        }
        if (truth.sentMs < 0 && now >= s.sendAt) {
            if (s.takeInBeforeSend)
                file();
            const device_entry* entry = registry.find(macOf(old));
            // Nothing answers yet: nothing is sent to it, and nothing is to be judged.
            if (!entry)
                return QString();
            truth.sentMs = now;
            registry.commands().track(s.kind, macOf(old), settingsOf(entry->info), settingsOf(sentValues), now,
                                      s.deadlineMs, entry->capturedMs);
        }
        // Deadlines: what waits is filed first.
        if (now >= nextJudge) {
            nextJudge = now + DeviceSession::kConfirmTickMs;
            file();
            registry.commands().expire(now);
        }
        broken = check();
    }
    if (!broken.isEmpty() && qEnvironmentVariableIsSet("QS_SCHEDULE_TRACE")) {
        // What the wire saw, for a schedule replayed alone.
        for (const Truth::Reply& r : truth.replies)
            qInfo("reply %lld ip %d name %s", r.capturedMs, r.info.ip[3], r.info.device_name);
        for (const qint64 t : truth.requests)
            qInfo("request %lld", t);
        for (const qint64 t : truth.gaps)
            qInfo("gap %lld", t);
        qInfo("sent %lld, pauses %s", truth.sentMs,
              qPrintable(QStringList([&] {
                             QStringList p;
                             for (const Interval& i : s.pauses)
                                 p << QStringLiteral("%1-%2").arg(i.first).arg(i.second);
                             return p;
                         }())
                             .join(' ')));
    }
    if (!broken.isEmpty())
        return s.describe() + QStringLiteral(": ") + broken;
    if (truth.sentMs < 0)
        return QString();
    if (settled.size() != 1)
        return s.describe() + QStringLiteral(": %1 outcomes, not one").arg(settled.size());
    if (registry.commands().hasPending())
        return s.describe() + QStringLiteral(": still pending at the end");
    return QString();
}

} // namespace

class TestEvidence : public QObject {
    Q_OBJECT

private slots:
    void aReplyWaitingWhenTheDeadlinePassesCounts()
    {
        // Fault: the deadline was judged before the replies still in the queue were taken, so a
        // confirmation captured in time ended as not confirmed.
        DeviceSession session;
        const cmd_info old = record(1, 10, "old");
        const cmd_info sent = record(1, 77, "new");
        const MacAddress mac = macOf(old);
        const MacAddress host{0x02, 0, 0, 0, 0x0a, 0x01};
        auto capture = [&](qint64 atMs) {
            session.engine()->jiexiUDP(buildReplyFrame(sent, mac, host, 0x4D0200C0u, 0x010200C0u), 251,
                                       QByteArray(59, '\x05'), CaptureHandle(), atMs);
        };
        session.file(old, QByteArray(59, '\x05'), CaptureHandle());
        QSignalSpy settled(&session, &DeviceSession::commandSettled);
        const qint64 sentMs = monotonicMs();
        session.registry().commands().track(CommandKind::SetConfiguration, mac, settingsOf(old), settingsOf(sent),
                                            sentMs, 1000, sentMs);
        // Two replies with the values sent are taken in as they come; at the deadline they are not yet
        // enough, and the device is given the time that the replies that would count take.
        capture(sentMs + 100);
        QTest::qWait(1300);
        capture(sentMs + 1200);
        QTest::qWait(200);
        QCOMPARE(settled.size(), 0);
        // The third is captured in time but waits in the queue, unread, until that time too has passed.
        QThread::msleep(quint64(std::max<qint64>(0, sentMs + 6000 - monotonicMs())));
        capture(sentMs + 2300);
        QTRY_COMPARE_WITH_TIMEOUT(settled.size(), 1, 5000);
        QCOMPARE(settled.first().first().value<CommandOutcome>().result, CommandResult::Applied);
    }

    void captureTimesStayOnOneClock_data()
    {
        // Reads of the clocks (monotonic, time of day) and a frame stamped by the time of day at each;
        // the monotonic time the frame is given, and whether the read saw the clocks jump.
        QTest::addColumn<QList<qint64>>("monotonic");
        QTest::addColumn<QList<qint64>>("wall");
        QTest::addColumn<QList<qint64>>("stamps");
        QTest::addColumn<QList<qint64>>("captured");
        QTest::addColumn<QList<bool>>("jumped");
        const qint64 day = 1'800'000'000'000;
        QTest::newRow("steady") << QList<qint64>{1000, 2100, 3200} << QList<qint64>{day + 1000, day + 2100, day + 3200}
                                << QList<qint64>{day + 990, day + 2050, day + 3199} << QList<qint64>{990, 2050, 3199}
                                << QList<bool>{false, false, false};
        QTest::newRow("slewing 0.5 ms a second")
            << QList<qint64>{1000, 2000, 3000} << QList<qint64>{day + 1000, day + 2000, day + 3001}
            << QList<qint64>{day + 1000, day + 2000, day + 3001} << QList<qint64>{1000, 2000, 3000}
            << QList<bool>{false, false, false};
        // Fault: a frame's age was taken from the time of day, so a frame captured before a suspend of an
        // hour looked an hour old (a silence that never was), and after the clock was set back it looked
        // newer than now.
        QTest::newRow("an hour's suspend")
            << QList<qint64>{1000, 1100} << QList<qint64>{day + 1000, day + 3'601'100}
            << QList<qint64>{day + 995, day + 1050} << QList<qint64>{995, 995} << QList<bool>{false, true};
        QTest::newRow("the clock set back ten minutes")
            << QList<qint64>{1000, 2000, 3100} << QList<qint64>{day + 1000, day - 598'000, day - 596'900}
            << QList<qint64>{day + 1000, day + 1500, day - 596'950} << QList<qint64>{1000, 2000, 3050}
            << QList<bool>{false, true, false};
        QTest::newRow("the clock set forward a day")
            << QList<qint64>{1000, 2000} << QList<qint64>{day + 1000, day + 86'402'000}
            << QList<qint64>{day + 1000, day + 1900} << QList<qint64>{1000, 1000} << QList<bool>{false, true};
    }
    void captureTimesStayOnOneClock()
    {
        QFETCH(QList<qint64>, monotonic);
        QFETCH(QList<qint64>, wall);
        QFETCH(QList<qint64>, stamps);
        QFETCH(QList<qint64>, captured);
        QFETCH(QList<bool>, jumped);
        CaptureClock clock(500);
        for (int i = 0; i < monotonic.size(); ++i) {
            QCOMPARE(clock.sample({monotonic[i], wall[i]}), jumped[i]);
            const qint64 at = clock.toMonotonic(stamps[i]);
            QCOMPARE(at, captured[i]);
            // Never later than the read, never before the capture opened.
            QVERIFY(at <= monotonic[i] && at >= 500);
        }
    }

    void everyScheduleKeepsThePromise()
    {
        // The seed of a failing schedule is in the message: QS_SCHEDULE_SEED=N runs that one alone.
        const qint64 only = qEnvironmentVariableIntValue("QS_SCHEDULE_SEED");
        const int count =
            qEnvironmentVariableIsSet("QS_SCHEDULES") ? qEnvironmentVariableIntValue("QS_SCHEDULES") : 400;
        int results[3] = {};
        for (int i = 0; i < (only ? 1 : count); ++i) {
            const quint64 seed = only ? quint64(only) : 20261218u + quint64(i);
            const Schedule schedule = generate(seed);
            const QString broken = runSchedule(schedule);
            QVERIFY2(broken.isEmpty(), qPrintable(broken));
            ++results[int(schedule.kind)];
        }
        // Every kind of command was tried.
        QVERIFY(only || (results[0] > 0 && results[1] > 0 && results[2] > 0));
    }
};

QTEST_GUILESS_MAIN(TestEvidence)
#include "test_evidence.moc"
