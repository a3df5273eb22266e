// SPDX-License-Identifier: GPL-3.0-or-later
// The Widgets-free device registry: records by MAC, which devices share an address, and the
// read-back confirmation of commands, on an injected clock.
#include "commandframes.h"
#include "commandsender.h"
#include "deviceregistry.h"
#include "labrecord.h"
#include "macindex.h"
#include "replyqueue.h"

#include <QSignalSpy>
#include <QtTest>

#include <cstring>
#include <map>
#include <random>

Q_DECLARE_METATYPE(CommandResult)

namespace {

cmd_info device(int n, quint8 lastOctet, const char* name = "dev")
{
    return labRecord(0x10, n, lastOctet, name);
}

struct Rig {
    Rig()
    {
        registry.setClock([this] { return now; });
        QObject::connect(&registry.commands(), &CommandTracker::settled,
                         [this](const CommandOutcome& outcome) { outcomes.append(outcome); });
    }
    // A reply captured now by a capture that heard without a gap since coveredSince, and that asked
    // every request interval until now (but while the program stood still); `first` is when the first
    // reply of a bunch taken in with it was captured.
    void reply(const cmd_info& info, qint64 coveredSince = 0, qint64 first = -1)
    {
        for (; nextRequest < now; nextRequest += CommandTracker::kRequestIntervalMs)
            requests.note(nextRequest);
        registry.apply(info, QByteArray(59, '\x05'), CaptureHandle(), false, {now, coveredSince, first, &requests});
    }
    // The program stands still until now: no request goes out meanwhile.
    void standStill() { nextRequest = now; }
    int track(CommandKind kind, const cmd_info& target, const cmd_info& sent = cmd_info{}, int timeoutMs = 10000)
    {
        const device_entry* entry = registry.find(macOf(target));
        return registry.commands().track(kind, macOf(target), settingsOf(target), settingsOf(sent), now, timeoutMs,
                                         entry ? entry->capturedMs : now, {}, 0, entry ? entry->silenceEndedMs : -1);
    }

    qint64 now = 100'000;
    qint64 nextRequest = now;
    RequestLog requests;
    DeviceRegistry registry;
    QList<CommandOutcome> outcomes;
};

} // namespace

class TestRegistry : public QObject {
    Q_OBJECT

private slots:
    void theIndexForgetsKeysAndFindsTheRest_data()
    {
        QTest::addColumn<int>("keys");
        // Small enough that runs of probed slots wrap past the table's end; large as a /16.
        QTest::newRow("40 keys") << 40;
        QTest::newRow("65,536 keys") << 65536;
    }
    void theIndexForgetsKeysAndFindsTheRest()
    {
        // Keys leave in a random order, some twice and some never there; after each, every key is
        // where a map of the same keys says.
        QFETCH(int, keys);
        QRandomGenerator random(7);
        MacIndex index;
        std::map<quint64, int> expected;
        std::vector<quint64> order;
        for (int n = 0; n < keys; ++n) {
            const quint64 key = (quint64(0x020000) << 24) | random.bounded(1u << 24);
            index.insert(key, n);
            expected[key] = n;
            order.push_back(key);
        }
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        order.push_back(0x0200000000ffULL); // never there
        const size_t step = std::max<size_t>(1, order.size() / 200);
        for (size_t i = 0; i < order.size(); ++i) {
            index.erase(order[i]);
            if (i % 3 == 0)
                index.erase(order[i]); // twice
            expected.erase(order[i]);
            if (i % step != 0 && i + 1 != order.size())
                continue;
            QCOMPARE(index.size(), expected.size());
            for (const quint64 key : order)
                QCOMPARE(index.find(key), expected.count(key) ? expected.at(key) : -1);
        }
        QCOMPARE(index.size(), size_t(0));
        // An emptied index takes keys again.
        index.insert(order.front(), 5);
        QCOMPARE(index.find(order.front()), 5);
    }

    void repliesAreFiledByMac()
    {
        Rig rig;
        rig.reply(device(1, 10));
        rig.reply(device(2, 11));
        QCOMPARE(rig.registry.count(), 2);
        const cmd_info again = device(2, 11);
        QCOMPARE(int(rig.registry.apply(again, QByteArray(59, 'B'), CaptureHandle(), true).change),
                 int(DeviceRegistry::Change::Unchanged));
        QCOMPARE(rig.registry.find(macOf(again))->target.frame, QByteArray(59, 'B'));
        QVERIFY(rig.registry.find(macOf(again))->answered);
        const DeviceRegistry::Applied changed =
            rig.registry.apply(device(2, 12), QByteArray(59, 'B'), CaptureHandle(), false);
        QCOMPARE(int(changed.change), int(DeviceRegistry::Change::Changed));
        QCOMPARE(changed.position, 1);
        // Ten thousand devices in and half of them out: the index still finds every survivor.
        auto numbered = [](int n) {
            cmd_info info = device(0, 1);
            info.mac[3] = quint8(n >> 8);
            info.mac[4] = quint8(n);
            info.ip[1] = quint8(n >> 8);
            info.ip[2] = quint8(n);
            return info;
        };
        for (int n = 0; n < 10000; ++n)
            rig.reply(numbered(n));
        rig.now += 7000;
        for (int n = 0; n < 10000; n += 2)
            rig.reply(numbered(n));
        const QStringList dropped = rig.registry.ageOut();
        QCOMPARE(dropped.size(), 5002);
        QCOMPARE(dropped.first(), QStringLiteral("02:00:00:00:10:01"));
        QCOMPARE(rig.registry.count(), 5000);
        for (int i = 0; i < rig.registry.count(); ++i)
            QCOMPARE(rig.registry.find(rig.registry.at(i).target.mac), &rig.registry.at(i));
    }

    void addressSharing()
    {
        Rig rig;
        QSignalSpy changed(&rig.registry.addresses(), &AddressIndex::changed);
        const cmd_info a = device(1, 10);
        const cmd_info b = device(2, 11);
        const cmd_info c = device(3, 12);
        const quint64 ka = macKey(macOf(a));
        const quint64 kb = macKey(macOf(b));
        const quint64 kc = macKey(macOf(c));
        rig.reply(a);
        rig.reply(b);
        rig.reply(c);
        QCOMPARE(changed.count(), 0);
        QVERIFY(rig.registry.addresses().takeChanges().empty());
        // B takes A's address: both share it, and both are reported, once.
        rig.reply(device(2, 10));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(rig.registry.addresses().conflictCount(), 1);
        QCOMPARE(rig.registry.addresses().takeChanges(), (std::vector<quint64>{ka, kb}));
        QCOMPARE(rig.registry.addresses().sharingWith({0, {{192, 0, 2, 10}}}, ka), std::vector<quint64>{kb});
        QCOMPARE(rig.registry.addresses().sharingWith({0, {{192, 0, 2, 10}}}, kb), std::vector<quint64>{ka});
        QVERIFY(rig.registry.addresses().sharingWith({0, {{192, 0, 2, 12}}}, kc).empty());
        // Repeats change nothing.
        rig.reply(device(2, 10));
        QVERIFY(rig.registry.addresses().takeChanges().empty());
        // C too: one conflict still, now of three devices.
        rig.reply(device(3, 10));
        QCOMPARE(rig.registry.addresses().conflictCount(), 1);
        QCOMPARE(rig.registry.addresses().takeChanges(), (std::vector<quint64>{ka, kb, kc}));
        QCOMPARE(rig.registry.addresses().usersOf({0, {{192, 0, 2, 10}}}), (std::vector<quint64>{ka, kb, kc}));
        // B and C move away: the conflict ends, and all three are reported.
        rig.reply(device(2, 20));
        rig.reply(device(3, 30));
        QCOMPARE(rig.registry.addresses().conflictCount(), 0);
        QCOMPARE(rig.registry.addresses().takeChanges(), (std::vector<quint64>{ka, kb, kc}));
        QVERIFY(rig.registry.addresses().sharingWith({0, {{192, 0, 2, 10}}}, ka).empty());
        // A device that falls silent leaves the conflict it was part of.
        rig.reply(device(2, 10));
        QCOMPARE(rig.registry.addresses().conflictCount(), 1);
        rig.registry.addresses().takeChanges();
        rig.now += 7000;
        rig.reply(a);
        rig.reply(c);
        rig.registry.ageOut();
        QCOMPARE(rig.registry.addresses().conflictCount(), 0);
        QCOMPARE(rig.registry.addresses().takeChanges(), (std::vector<quint64>{ka, kb}));
        QVERIFY(rig.registry.addresses().sharingWith({0, {{192, 0, 2, 10}}}, ka).empty());
    }

    void manyDevicesOnOneFactoryAddress()
    {
        // Thousands of new devices with one address come and go at a cost in step with their number.
        Rig rig;
        std::vector<quint64> all;
        for (int n = 0; n < 5000; ++n) {
            cmd_info info = device(0, 1);
            info.mac[3] = quint8(n >> 8);
            info.mac[4] = quint8(n);
            rig.reply(info);
            all.push_back(macKey(macOf(info)));
        }
        QCOMPARE(rig.registry.addresses().conflictCount(), 1);
        std::sort(all.begin(), all.end());
        QCOMPARE(rig.registry.addresses().takeChanges(), all);
        QCOMPARE(rig.registry.addresses().usersOf({0, {{192, 0, 2, 1}}}).size(), size_t(5000));
        rig.now += 7000;
        // A whole segment's silence can leave in slices, the latest devices first.
        bool more = false;
        const QStringList latest = rig.registry.ageOut(2000, &more);
        QVERIFY(more);
        QCOMPARE(latest.size(), 2000);
        QCOMPARE(latest.last(), macText(macFromKey(all.back())));
        QCOMPARE(rig.registry.count(), 3000);
        // The devices left are still found by MAC, and one that left is new again.
        for (const quint64 key : {all.front(), all[2999]})
            QVERIFY(rig.registry.find(key) != nullptr);
        QVERIFY(rig.registry.find(all[3000]) == nullptr);
        QCOMPARE(rig.registry.addresses().conflictCount(), 1);
        QCOMPARE(rig.registry.ageOut(2000, &more).size(), 2000);
        QVERIFY(more);
        QCOMPARE(rig.registry.ageOut(2000, &more).size(), 1000);
        QVERIFY(!more);
        QCOMPARE(rig.registry.count(), 0);
        QCOMPARE(rig.registry.addresses().conflictCount(), 0);
        QCOMPARE(rig.registry.addresses().takeChanges(), all);
    }

    void devicesThatComeBackKeepTheirHistoryWithinBounds()
    {
        // One more device falls silent than the registry remembers: the earliest is forgotten.
        Rig rig;
        auto numbered = [](int n) {
            cmd_info info = device(0, 1);
            info.mac[2] = quint8(n >> 16);
            info.mac[3] = quint8(n >> 8);
            info.mac[4] = quint8(n);
            return info;
        };
        const int total = DeviceRegistry::kRememberedSilent + 1;
        for (int n = 0; n < total; ++n)
            rig.reply(numbered(n));
        const qint64 firstSeen = rig.now;
        rig.now += 7000;
        QCOMPARE(rig.registry.ageOut().size(), total);
        rig.now += 1000;
        rig.reply(numbered(0));
        rig.reply(numbered(total - 1));
        const device_entry* forgotten = rig.registry.find(macOf(numbered(0)));
        QCOMPARE(forgotten->silences, 0);
        QCOMPARE(forgotten->firstSeenMs, rig.now);
        const device_entry* back = rig.registry.find(macOf(numbered(total - 1)));
        QCOMPARE(back->silences, 1);
        QCOMPARE(back->firstSeenMs, firstSeen);
        // Silent again and back again: counted on.
        rig.now += 7000;
        rig.registry.ageOut();
        rig.reply(numbered(total - 1));
        QCOMPARE(rig.registry.find(macOf(numbered(total - 1)))->silences, 2);
    }

    void confirmation_data()
    {
        // How a device behaves after a command: its replies as "ms:values", where the values are old
        // (as before), sent (those of the set), name (the new name, the old address), drift (the old
        // name, another address), other (neither) and factory (a restore's); "!" after the time marks
        // a reply whose capture started anew just before it (an adapter lost and found, capture
        // stopped and started), "~" one after the program stood still since the step before (no request
        // went out), and "<first" one taken in with a bunch of replies of which the first was captured
        // at first. The outcome is read at endMs.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("endMs");
        QTest::addColumn<CommandResult>("result");
        const int set = int(CommandKind::SetConfiguration);
        const int reboot = int(CommandKind::Reboot);
        const int restore = int(CommandKind::Restore);
        const QString ignoring = "1100:old 2200:old 3300:old 4400:old 5500:old 6600:old 7700:old 8800:old 9900:old";
        QTest::newRow("set, applied at once")
            << set << "300:old 1400:sent 2500:sent 3600:sent" << 4000 << CommandResult::Applied;
        QTest::newRow("set, name first, the address a second later")
            << set << "1100:name 2200:sent 3300:sent 4400:sent" << 5000 << CommandResult::Applied;
        QTest::newRow("set, two replies with the values are not yet enough")
            << set << "1100:sent 2200:sent" << 3000 << CommandResult::NotConfirmed;
        QTest::newRow("set, three replies within one interval are not yet enough")
            << set << "1100:sent 1300:sent 1500:sent" << 1600 << CommandResult::NotConfirmed;
        QTest::newRow("set, ignored") << set << ignoring << 10000 << CommandResult::NotConfirmed;
        QTest::newRow("set, silent device") << set << "" << 10000 << CommandResult::NotConfirmed;
        QTest::newRow("set, a DHCP renewal while pending, then applied")
            << set << "1100:drift 2200:sent 3300:sent 4400:sent" << 5000 << CommandResult::Applied;
        QTest::newRow("set, a DHCP renewal only")
            << set << "1100:drift 2200:drift 3300:drift" << 10000 << CommandResult::OtherValues;
        QTest::newRow("set, other values") << set << "1100:other 2200:other" << 10000 << CommandResult::OtherValues;
        QTest::newRow("set, applied and gone back") << set << "1100:sent 2200:old" << 2300 << CommandResult::WentBack;
        QTest::newRow("set, applied just before the deadline, confirmed after it")
            << set << "9500:sent 10600:sent 11700:sent" << 11800 << CommandResult::Applied;
        QTest::newRow("set, two devices answer as one MAC")
            << set << "1100:sent 1101:old 2200:sent 2201:old" << 2300 << CommandResult::TwoAnswerers;
        QTest::newRow("reboot, 2 s silent")
            << reboot << "500:old 2700:old 3800:old 4900:old" << 60000 << CommandResult::NotConfirmed;
        QTest::newRow("reboot, 5 s silent") << reboot << "500:old 5500:old 6600:old" << 6700 << CommandResult::Applied;
        QTest::newRow("reboot, 30 s silent")
            << reboot << "500:old 30500:old 31600:old" << 31700 << CommandResult::Applied;
        // Fault: a device that speaks only now and then, unasked, was called rebooted at its first word
        // after a silence; back, a restarted device answers the next request too.
        QTest::newRow("reboot, back once, then silent again")
            << reboot << "500:old 5500:old 10500:old 15500:old 20500:old" << 60000 << CommandResult::NotConfirmed;
        QTest::newRow("reboot, back, its next reply seconds late")
            << reboot << "500:old 5500:old 8800:old 9900:old" << 60000 << CommandResult::NotConfirmed;
        QTest::newRow("reboot, never silent") << reboot << ignoring << 60000 << CommandResult::NotConfirmed;
        QTest::newRow("reboot, two replies lost")
            << reboot << "500:old 3800:old" << 60000 << CommandResult::NotConfirmed;
        QTest::newRow("reboot, its adapter lost during the wait")
            << reboot << "500:old 7500!:old 8600:old" << 60000 << CommandResult::NotConfirmed;
        // A program stopped (Ctrl+Z, a debugger, a suspended machine) asks nothing: the device's
        // silence then is none.
        QTest::newRow("reboot, the program stood still 6 s")
            << reboot << "500:old 6500~:old 7600:old" << 60000 << CommandResult::NotConfirmed;
        QTest::newRow("restore, the program stood still 6 s")
            << restore << "500:old 6500~:old 7600:old" << 60000 << CommandResult::AsBefore;
        // Replies captured all along but taken in late, in one bunch, are no silence either.
        QTest::newRow("reboot, replies taken late in a bunch")
            << reboot << "500:old 4900<1600:old 6000:old" << 60000 << CommandResult::NotConfirmed;
        QTest::newRow("reboot, silent, then taken late in a bunch")
            << reboot << "500:old 7000<5500:old 8100:old" << 8200 << CommandResult::Applied;
        QTest::newRow("restore, changed values")
            << restore << "1100:factory 2200:factory 3300:factory" << 3400 << CommandResult::Applied;
        QTest::newRow("restore, restarting")
            << restore << "500:old 8000:factory 9100:factory" << 9200 << CommandResult::Applied;
        QTest::newRow("restore, back once, then silent again")
            << restore << "500:old 5500:old 10500:old 15500:old" << 60000 << CommandResult::NotConfirmed;
        QTest::newRow("restore, unchanged all along") << restore << ignoring << 60000 << CommandResult::AsBefore;
        QTest::newRow("restore, a change long after it was sent")
            << restore << ignoring + " 11000:other 12100:other 13200:other" << 60000 << CommandResult::NotConfirmed;
        QTest::newRow("restore, silent device") << restore << "" << 60000 << CommandResult::NotConfirmed;
    }
    void confirmation()
    {
        QFETCH(int, kind);
        QFETCH(QString, script);
        QFETCH(int, endMs);
        QFETCH(CommandResult, result);
        Rig rig;
        const QHash<QString, cmd_info> values{{"old", device(1, 10, "old")},     {"sent", device(1, 77, "new")},
                                              {"name", device(1, 10, "new")},    {"drift", device(1, 11, "old")},
                                              {"other", device(1, 78, "other")}, {"factory", device(1, 99, "factory")}};
        rig.reply(values["old"]);
        const qint64 start = rig.now;
        const int timeout = kind == int(CommandKind::SetConfiguration) ? 10000 : 60000;
        rig.track(CommandKind(kind), values["old"], values["sent"], timeout);
        for (const QString& step : script.split(' ', Qt::SkipEmptyParts)) {
            QString at = step.section(':', 0, 0);
            const qint64 first = at.contains('<') ? start + at.section('<', 1).toInt() : -1;
            at = at.section('<', 0, 0);
            const bool gap = at.endsWith('!');
            const bool stood = at.endsWith('~');
            rig.now = start + at.chopped(gap || stood ? 1 : 0).toInt();
            if (stood)
                rig.standStill();
            rig.registry.commands().expire(rig.now);
            rig.reply(values.value(step.section(':', 1)), gap ? rig.now : 0, first);
        }
        rig.now = start + endMs;
        rig.registry.commands().expire(rig.now);
        if (result == CommandResult::NotConfirmed && rig.outcomes.isEmpty()) {
            // Not settled yet: nothing of what came confirms it by its deadline, nor in the time given to
            // replies that would.
            for (const int after : {timeout, timeout + 10000}) {
                rig.now = start + after;
                rig.registry.commands().expire(rig.now);
            }
        }
        // Exactly one outcome, whatever came after it.
        rig.now += 20000;
        rig.reply(values["sent"]);
        rig.registry.commands().expire(rig.now);
        QCOMPARE(rig.outcomes.size(), 1);
        QCOMPARE(rig.outcomes.first().result, result);
        QCOMPARE(rig.outcomes.first().mac, macOf(values["old"]));
        QCOMPARE(rig.outcomes.first().before, settingsOf(values["old"]));
        QVERIFY(!rig.registry.commands().hasPending());
    }

    void aLaterCommandReplacesAnEarlierOne()
    {
        Rig rig;
        const cmd_info old = device(1, 10);
        rig.reply(old);
        const int first = rig.track(CommandKind::SetConfiguration, old, device(1, 70));
        rig.now += 500; // a second set within one request interval
        const int second = rig.track(CommandKind::SetConfiguration, old, device(1, 71));
        QCOMPARE(rig.outcomes.size(), 1);
        QCOMPARE(rig.outcomes.at(0).id, first);
        QCOMPARE(rig.outcomes.at(0).result, CommandResult::Replaced);
        for (int i = 0; i < 3; ++i) {
            rig.now += 1100;
            rig.reply(device(1, 71));
        }
        QCOMPARE(rig.outcomes.size(), 2);
        QCOMPARE(rig.outcomes.at(1).id, second);
        QCOMPARE(rig.outcomes.at(1).result, CommandResult::Applied);
    }

    void commandsOnTwoDevicesEndApart()
    {
        Rig rig;
        const cmd_info one = device(1, 10);
        const cmd_info two = device(2, 11);
        rig.reply(one);
        rig.reply(two);
        const int setOne = rig.track(CommandKind::SetConfiguration, one, device(1, 70));
        const int rebootTwo = rig.track(CommandKind::Reboot, two, cmd_info{}, 60000);
        for (int i = 0; i < 3; ++i) {
            rig.now += 1100;
            rig.reply(device(1, 70));
        }
        QCOMPARE(rig.outcomes.size(), 1);
        QCOMPARE(rig.outcomes.at(0).id, setOne);
        rig.now += 3000;
        rig.reply(two);
        rig.now += 1100;
        rig.reply(two);
        QCOMPARE(rig.outcomes.size(), 2);
        QCOMPARE(rig.outcomes.at(1).id, rebootTwo);
        QCOMPARE(rig.outcomes.at(1).result, CommandResult::Applied);
    }

    void stoppedCaptureDoesNotCount()
    {
        // Capture stopped for a minute, then a refresh: no deadline passes while nothing can be heard,
        // and the stop is no silence of the device, nor are the replies of the refresh.
        Rig rig;
        const cmd_info device1 = device(1, 10);
        rig.reply(device1);
        rig.track(CommandKind::Reboot, device1, cmd_info{}, 60000);
        rig.now += 500;
        rig.reply(device1);
        rig.registry.commands().pause(rig.now);
        rig.now += 60000;
        rig.registry.commands().expire(rig.now);
        QVERIFY(rig.outcomes.isEmpty());
        // The refresh: capture runs anew, the device answers as before.
        rig.reply(device1, rig.now);
        rig.now += 1100;
        rig.reply(device1, rig.now - 1100);
        rig.registry.commands().expire(rig.now);
        QVERIFY(rig.outcomes.isEmpty());
        rig.registry.commands().resume(rig.now);
        rig.now += 60000;
        rig.registry.commands().expire(rig.now);
        QCOMPARE(rig.outcomes.size(), 1);
        QCOMPARE(rig.outcomes.first().result, CommandResult::NotConfirmed);
    }

    void aPauseHoldsADeadlineOnlyAfterTheCommand_data()
    {
        // Fault: the whole pause was added to every deadline, also the part before the command was
        // sent, so a restore sent after 30 min of stopped capture waited 31 min for its outcome.
        QTest::addColumn<qint64>("sentAfterPause"); // ms after the pause began; below 0: before it
        QTest::addColumn<qint64>("pausedMs");
        QTest::addColumn<qint64>("deadlineAfterSend");
        QTest::newRow("sent, then paused 30 min") << qint64(-5000) << qint64(1800000) << qint64(60000 + 1800000);
        QTest::newRow("paused 30 min, sent 10 s before the end")
            << qint64(1790000) << qint64(1800000) << qint64(60000 + 10000);
    }
    void aPauseHoldsADeadlineOnlyAfterTheCommand()
    {
        QFETCH(qint64, sentAfterPause);
        QFETCH(qint64, pausedMs);
        QFETCH(qint64, deadlineAfterSend);
        Rig rig;
        const cmd_info old = device(1, 10);
        rig.reply(old);
        const qint64 pauseAt = rig.now + std::max<qint64>(0, -sentAfterPause);
        const qint64 sentAt = pauseAt + sentAfterPause;
        rig.now = sentAt;
        if (sentAfterPause >= 0)
            rig.registry.commands().pause(pauseAt);
        rig.track(CommandKind::Restore, old, cmd_info{}, 60000);
        if (sentAfterPause < 0)
            rig.registry.commands().pause(pauseAt);
        rig.now = pauseAt + pausedMs;
        rig.registry.commands().resume(rig.now);
        rig.now = sentAt + deadlineAfterSend - 1;
        rig.registry.commands().expire(rig.now);
        QVERIFY(rig.outcomes.isEmpty());
        rig.now += 1;
        rig.registry.commands().expire(rig.now);
        QCOMPARE(rig.outcomes.size(), 1);
        QCOMPARE(rig.outcomes.first().result, CommandResult::NotConfirmed);
    }

    void queuedRepliesKeepTheirOrderAcrossBlocks_data()
    {
        QTest::addColumn<int>("devices");
        QTest::addColumn<int>("workedFirst");
        const int block = int(ReplyBatch::kBlock);
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("a block less one") << block - 1 << block - 2;
        QTest::newRow("a block") << block << block;
        QTest::newRow("a block and one, a block worked") << block + 1 << block;
        QTest::newRow("some blocks, worked to the middle of one") << 3 * block + 5 << 2 * block + 7;
    }

    void queuedRepliesKeepTheirOrderAcrossBlocks()
    {
        // Replies wait in blocks: the newest of each MAC in its place, in order of first arrival,
        // with what the adapter filter drops gone; the blocks worked are given back while the rest
        // are still read (a block given back too early reads freed memory here).
        QFETCH(int, devices);
        QFETCH(int, workedFirst);
        auto reply = [](int n, qint64 at) {
            DeviceReply r;
            r.info.mac[0] = 0x02;
            r.info.mac[4] = quint8(n >> 8);
            r.info.mac[5] = quint8(n);
            r.info.ip[3] = quint8(at);
            r.capturedMs = at;
            return r;
        };
        ReplyQueue queue;
        for (int n = 0; n < devices; ++n)
            queue.push(reply(n, 1));
        for (int n = devices - 1; n >= 0; n -= 2)
            queue.push(reply(n, 2));
        ReplyBatch taken = queue.take();
        QVERIFY(queue.empty());
        QCOMPARE(int(taken.size()), devices);
        // Every third one dropped, as replies of an adapter left out are.
        taken.keepIf([](const DeviceReply& r) { return r.info.mac[5] % 3 != 0 || r.info.mac[4] != 0; });
        std::vector<int> expected;
        for (int n = 0; n < devices; ++n)
            if (n % 3 != 0 || n >= 256)
                expected.push_back(n);
        QCOMPARE(taken.size(), expected.size());
        size_t next = 0;
        const size_t half = std::min(expected.size(), size_t(workedFirst));
        for (; next < half; ++next)
            QCOMPARE(int(taken[next].info.mac[4]) << 8 | taken[next].info.mac[5], expected[next]);
        taken.releaseBefore(next);
        for (; next < taken.size(); ++next) {
            const int n = expected[next];
            QCOMPARE(int(taken[next].info.mac[4]) << 8 | taken[next].info.mac[5], n);
            // The newest reply of the MAC, with the first one it replaced kept beside it.
            const bool twice = (devices - 1 - n) % 2 == 0;
            QCOMPARE(taken[next].capturedMs, twice ? 2 : 1);
            QCOMPARE(taken[next].firstCapturedMs, qint64(1));
            QCOMPARE(bool(taken[next].earlier), twice);
        }
    }

    void aMacAnsweringInTurnKeepsBothRecordsInTheQueue()
    {
        // Fault: of A, B, A waiting for one MAC the queue kept A beside A, so the B between them was
        // lost: a second device answering as the MAC went unseen, and a streak of the values sent ran
        // on across it.
        ReplyQueue queue;
        const cmd_info a = device(1, 10, "a");
        const cmd_info b = device(1, 11, "b");
        for (const auto& [info, at] : {std::make_pair(a, 1), std::make_pair(b, 2), std::make_pair(a, 3)}) {
            DeviceReply reply;
            reply.info = info;
            reply.capturedMs = at;
            queue.push(std::move(reply));
        }
        ReplyBatch taken = queue.take();
        QCOMPARE(taken.size(), size_t(1));
        QVERIFY(std::memcmp(&taken.front().info, &a, sizeof a) == 0);
        QCOMPARE(taken.front().capturedMs, qint64(3));
        QCOMPARE(taken.front().firstCapturedMs, qint64(1));
        QVERIFY(taken.front().earlier);
        QVERIFY(std::memcmp(&taken.front().earlier->info, &b, sizeof b) == 0);
        QCOMPARE(taken.front().earlier->capturedMs, qint64(2));
    }

    void repliesTakenLateInABunchAreNoSilence()
    {
        // Fault: the reply queue kept only the newest reply per MAC, so replies captured at 1.1, 2.2,
        // 3.3 and 4.4 s but taken together at 4.45 s looked like 4.4 s of silence, and a reboot the
        // device ignored counted as done. The queue now keeps when the first of them was captured.
        Rig rig;
        const cmd_info old = device(1, 10);
        rig.reply(old);
        rig.track(CommandKind::Reboot, old, cmd_info{}, 60000);
        const qint64 start = rig.now;
        ReplyQueue queue;
        for (int i = 1; i <= 4; ++i) {
            DeviceReply reply;
            reply.info = old;
            reply.capturedMs = start + i * 1100;
            queue.push(std::move(reply));
        }
        rig.now = start + 4450;
        for (int i = 0; i < 4; ++i)
            rig.requests.note(start + 50 + i * 1100);
        rig.nextRequest = start + 4450;
        ReplyBatch taken = queue.take();
        QCOMPARE(taken.size(), size_t(1));
        QCOMPARE(taken.front().firstCapturedMs, start + 1100);
        QCOMPARE(taken.front().capturedMs, start + 4400);
        rig.registry.apply(taken.front().info, QByteArray(59, '\x05'), CaptureHandle(), false,
                           {taken.front().capturedMs, 0, taken.front().firstCapturedMs, &rig.requests});
        QVERIFY(rig.outcomes.isEmpty());
        // Taken one by one, the same replies are no silence either; a real one of 5 s after them is.
        rig.now = start + 9500;
        rig.reply(old);
        rig.now += 1100;
        rig.reply(old);
        QCOMPARE(rig.outcomes.size(), 1);
        QCOMPARE(rig.outcomes.first().result, CommandResult::Applied);
    }

    void evidenceCountsOnlyFromTheSendOn_data()
    {
        // A device last heard `quietMs` before the command, with requests going out all along; then its
        // replies as "ms:values" after the send ("-ms" for one captured before the send but taken in
        // after it). The outcome once every deadline has passed.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("quietMs");
        QTest::addColumn<QString>("script");
        QTest::addColumn<CommandResult>("result");
        const int reboot = int(CommandKind::Reboot);
        const int restore = int(CommandKind::Restore);
        // Fault: the silence was counted from the device's last reply before the command, so a device
        // that missed 4 s of requests and answered 50 ms after a reboot went out was called rebooted.
        QTest::newRow("reboot: silent 4 s before the send, answering at once")
            << reboot << 4000 << "50:old 1150:old 2250:old" << CommandResult::NotConfirmed;
        QTest::newRow("reboot: silent 4 s before, 3 s after")
            << reboot << 4000 << "3000:old 4100:old" << CommandResult::NotConfirmed;
        QTest::newRow("restore: silent 4 s before, answering at once")
            << restore << 4000 << "50:old 1150:old 2250:old" << CommandResult::AsBefore;
        QTest::newRow("reboot: silent 5 s after the send")
            << reboot << 0 << "5000:old 6100:old" << CommandResult::Applied;
        // Fault: the part after the send of a silence that began before it counted as the command's: a
        // device that stopped answering 2 s before a reboot it ignored and was back 4.5 s after it was
        // called rebooted.
        QTest::newRow("reboot: silent 4 s before and 5 s after")
            << reboot << 4000 << "5000:old 6100:old" << CommandResult::NotConfirmed;
        QTest::newRow("reboot: silent 2 s before and 4.5 s after")
            << reboot << 2000 << "4500:old 5600:old" << CommandResult::NotConfirmed;
        QTest::newRow("restore: silent 2 s before and 4.5 s after")
            << restore << 2000 << "4500:old 5600:old 6700:old" << CommandResult::AsBefore;
        // A request just before the send is still being answered: the silence after it is the device's.
        QTest::newRow("reboot: a request 400 ms before the send, silent 5 s after")
            << reboot << 400 << "5000:old 6100:old" << CommandResult::Applied;
        // A request is noted once it went out, which can be after the device's answer to it was captured:
        // it was answered all the same.
        QTest::newRow("reboot: the last reply captured just before its request was noted, silent 5 s after")
            << reboot << -1 << "5000:old 6100:old" << CommandResult::Applied;
        // Fault: replies captured before the send but taken in after it were judged as the command's
        // effect: someone else's change just before a restore counted as the restore.
        QTest::newRow("restore: another's change captured before the send, taken in after it")
            << restore << 3000 << "-2500:factory -1400:factory -300:factory" << CommandResult::NotConfirmed;
        QTest::newRow("restore: another's change captured before the send, the same values after it")
            << restore << 1000 << "-300:factory 1100:factory 2200:factory 3300:factory" << CommandResult::AsBefore;
        QTest::newRow("restore: changed values after the send")
            << restore << 0 << "1100:factory 2200:factory 3300:factory" << CommandResult::Applied;
    }
    void evidenceCountsOnlyFromTheSendOn()
    {
        QFETCH(int, kind);
        QFETCH(int, quietMs);
        QFETCH(QString, script);
        QFETCH(CommandResult, result);
        Rig rig;
        const cmd_info old = device(1, 10, "old");
        const QHash<QString, cmd_info> values{{"old", old}, {"factory", device(1, 99, "factory")}};
        if (quietMs < 0) {
            // Answered 2 ms before its request is noted, 1.5 s before the send.
            rig.now -= 2;
            rig.reply(old);
            rig.now += 2;
            rig.requests.note(rig.now);
            rig.nextRequest = rig.now + CommandTracker::kRequestIntervalMs;
            quietMs = 1500;
        } else {
            rig.reply(old);
        }
        rig.now += quietMs;
        const qint64 sent = rig.now;
        rig.track(CommandKind(kind), old, cmd_info{}, 60000);
        for (const QString& step : script.split(' ', Qt::SkipEmptyParts)) {
            const qint64 at = sent + step.section(':', 0, 0).toInt();
            // A reply captured before the send is taken in just after it.
            rig.now = std::max(at, sent + 10);
            for (; rig.nextRequest < rig.now; rig.nextRequest += CommandTracker::kRequestIntervalMs)
                rig.requests.note(rig.nextRequest);
            rig.registry.commands().expire(rig.now);
            rig.registry.apply(values.value(step.section(':', 1)), QByteArray(59, '\x05'), CaptureHandle(), false,
                               {at, 0, at, &rig.requests});
        }
        for (const int after : {60000, 70000, 90000}) {
            rig.now = sent + after;
            rig.registry.commands().expire(rig.now);
        }
        QCOMPARE(rig.outcomes.size(), 1);
        QCOMPARE(rig.outcomes.first().result, result);
    }

    void aSilenceOfLateProvesNoRestart_data()
    {
        QTest::addColumn<qint64>("everyMs");
        QTest::addColumn<qint64>("answeredForMs");
        QTest::addColumn<CommandResult>("result");
        // Fault: a device that answers no request, only unasked every 5 s, was silent over three requests
        // after a reboot it ignored, and the reboot was called applied whenever its last reply came just
        // before the send.
        QTest::newRow("answers only every 5 s, reboot 200 ms after a reply")
            << qint64(5000) << qint64(0) << CommandResult::NotConfirmed;
        QTest::newRow("silent 5 s, then answering for 20 s")
            << qint64(5000) << qint64(20000) << CommandResult::NotConfirmed;
        QTest::newRow("silent 5 s, then answering for 40 s") << qint64(5000) << qint64(40000) << CommandResult::Applied;
        // Lost replies are not a silence like a restart's.
        QTest::newRow("two replies lost, then answering") << qint64(3000) << qint64(0) << CommandResult::Applied;
    }
    void aSilenceOfLateProvesNoRestart()
    {
        QFETCH(qint64, everyMs);
        QFETCH(qint64, answeredForMs);
        QFETCH(CommandResult, result);
        Rig rig;
        const cmd_info old = device(1, 10, "old");
        for (int i = 0; i < 4; ++i) {
            rig.reply(old);
            rig.now += everyMs;
        }
        rig.reply(old);
        for (qint64 answered = 0; answered < answeredForMs; answered += CommandTracker::kRequestIntervalMs) {
            rig.now += CommandTracker::kRequestIntervalMs;
            rig.reply(old);
        }
        rig.now += 200;
        const qint64 sent = rig.now;
        rig.track(CommandKind::Reboot, old, cmd_info{}, 60000);
        // Silent for 5 s after the send, then answering as before.
        for (qint64 at = sent + 5000; at < sent + 9000; at += CommandTracker::kRequestIntervalMs) {
            rig.now = at;
            rig.registry.commands().expire(rig.now);
            rig.reply(old);
        }
        rig.now = sent + 60000;
        rig.registry.commands().expire(rig.now);
        QCOMPARE(rig.outcomes.size(), 1);
        QCOMPARE(rig.outcomes.first().result, result);
    }

    void twoAnswerersAreMarkedAndUnmarked()
    {
        Rig rig;
        QSignalSpy changed(&rig.registry, &DeviceRegistry::twoAnswerersChanged);
        const cmd_info a = device(1, 10, "A");
        const cmd_info b = device(1, 10, "B");
        const quint64 key = macKey(macOf(a));
        // One device changing its name once, and back a while later, is one device.
        rig.reply(a);
        rig.now += 1100;
        rig.reply(b);
        rig.now += 5000;
        rig.reply(a);
        QVERIFY(!DeviceRegistry::hasTwoAnswerers(*rig.registry.find(key)));
        QCOMPARE(changed.count(), 0);
        // Two answering every request: A and B within one interval, and again.
        for (int i = 0; i < 3; ++i) {
            rig.now += 1100;
            rig.reply(a);
            rig.now += 2;
            rig.reply(b);
        }
        QVERIFY(DeviceRegistry::hasTwoAnswerers(*rig.registry.find(key)));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(rig.registry.takeTwoAnswererChanges(), std::vector<quint64>{key});
        // The second one gone for long enough: unmarked.
        for (int i = 0; i < 11; ++i) {
            rig.now += 1100;
            rig.reply(b);
        }
        QVERIFY(!DeviceRegistry::hasTwoAnswerers(*rig.registry.find(key)));
        QCOMPARE(rig.registry.takeTwoAnswererChanges(), std::vector<quint64>{key});
    }

    void placesKeepSegmentsApart()
    {
        // Two segments behind two adapters, each with a device on a factory address: no conflict.
        // Devices without an address never conflict either.
        AddressIndex index;
        QSignalSpy changed(&index, &AddressIndex::changed);
        const Ipv4Address factory{{192, 168, 1, 1}};
        index.add({1, factory}, 1);
        index.add({2, factory}, 2);
        index.add({1, Ipv4Address()}, 3);
        index.add({1, Ipv4Address()}, 4);
        QCOMPARE(index.conflictCount(), 0);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(index.usersOf({1, factory}), std::vector<quint64>{1});
        QVERIFY(index.usersOf({1, Ipv4Address()}).empty());
        // A third device on the first segment does conflict, with the first only.
        index.add({1, factory}, 5);
        QCOMPARE(index.conflictCount(), 1);
        QCOMPARE(index.takeChanges(), (std::vector<quint64>{1, 5}));
        QCOMPARE(index.sharingWith({1, factory}, 5), std::vector<quint64>{1});
        index.removeAll({{{1, factory}, 5}, {{1, Ipv4Address()}, 3}});
        QCOMPARE(index.conflictCount(), 0);
        QCOMPARE(index.takeChanges(), (std::vector<quint64>{1, 5}));
    }

    void sendersRefuseTargetsThatAreNoDevice_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("broadcast") << QByteArray::fromHex("FFFFFFFFFFFF");
        QTest::newRow("zero") << QByteArray::fromHex("000000000000");
        QTest::newRow("multicast") << QByteArray::fromHex("01005E000001");
    }
    void sendersRefuseTargetsThatAreNoDevice()
    {
        QFETCH(QByteArray, target);
        MacAddress mac{};
        std::memcpy(mac.data(), target.constData(), 6);
        QVERIFY(!isUnicastMac(mac));
        Rig rig;
        for (const quint8 opcode : {wire::kOpReboot, wire::kOpRestore}) {
            QByteArray frame = buildShortCommand(QByteArray(59, '\0'), opcode, mac, opcode == wire::kOpReboot);
            const QByteArray before = frame;
            QString error;
            QCOMPARE(sendCommand(rig.registry, frame, wire::kShortFrame, CaptureHandle(), 0, &error),
                     SendResult::Refused);
            QCOMPARE(frame, before); // not even retargeted
            QVERIFY(!error.isEmpty());
        }
        QVERIFY(!rig.registry.commands().hasPending());
        QVERIFY(isUnicastMac(MacAddress{0x02, 0, 0, 0, 0, 1}));
    }
};

QTEST_GUILESS_MAIN(TestRegistry)
#include "test_registry.moc"
