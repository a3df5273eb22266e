// The Widgets-free device registry: records by MAC, which devices share an address, and the
// read-back confirmation of commands, on an injected clock.
#include "commandframes.h"
#include "commandsender.h"
#include "deviceregistry.h"
#include "macindex.h"

#include <QSignalSpy>
#include <QtTest>

#include <cstring>

Q_DECLARE_METATYPE(CommandResult)

namespace {

cmd_info device(int n, quint8 lastOctet, const char* name = "dev")
{
    cmd_info info{};
    const quint8 mac[6] = {0x02, 0, 0, 0, 0x10, quint8(n)};
    std::memcpy(info.mac, mac, 6);
    const quint8 ip[4] = {192, 0, 2, lastOctet};
    std::memcpy(info.ip, ip, 4);
    const quint8 mask[4] = {255, 255, 255, 0};
    std::memcpy(info.netmask, mask, 4);
    const quint8 gw[4] = {192, 0, 2, 254};
    std::memcpy(info.gateway, gw, 4);
    std::strncpy(info.device_name, name, sizeof info.device_name - 1);
    return info;
}

MacAddress macOf(const cmd_info& info)
{
    MacAddress mac{};
    std::copy(std::begin(info.mac), std::end(info.mac), mac.begin());
    return mac;
}

struct Rig {
    Rig()
    {
        registry.setClock([this] { return now; });
        QObject::connect(&registry.commands(), &CommandTracker::settled,
                         [this](const CommandOutcome& outcome) { outcomes.append(outcome); });
    }
    void reply(const cmd_info& info) { registry.apply(info, QByteArray(59, '\x05'), CaptureHandle(), false); }
    int track(CommandKind kind, const cmd_info& target, const cmd_info& sent = cmd_info{}, int timeoutMs = 10000)
    {
        return registry.commands().track(kind, macOf(target), settingsOf(target), settingsOf(sent), now, timeoutMs);
    }

    qint64 now = 100'000;
    DeviceRegistry registry;
    QList<CommandOutcome> outcomes;
};

} // namespace

class TestRegistry : public QObject {
    Q_OBJECT

private slots:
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
        QCOMPARE(rig.registry.addresses().sharingWith({192, 0, 2, 10}, ka), std::vector<quint64>{kb});
        QCOMPARE(rig.registry.addresses().sharingWith({192, 0, 2, 10}, kb), std::vector<quint64>{ka});
        QVERIFY(rig.registry.addresses().sharingWith({192, 0, 2, 12}, kc).empty());
        // Repeats change nothing.
        rig.reply(device(2, 10));
        QVERIFY(rig.registry.addresses().takeChanges().empty());
        // C too: one conflict still, now of three devices.
        rig.reply(device(3, 10));
        QCOMPARE(rig.registry.addresses().conflictCount(), 1);
        QCOMPARE(rig.registry.addresses().takeChanges(), (std::vector<quint64>{ka, kb, kc}));
        QCOMPARE(rig.registry.addresses().usersOf({192, 0, 2, 10}), (std::vector<quint64>{ka, kb, kc}));
        // B and C move away: the conflict ends, and all three are reported.
        rig.reply(device(2, 20));
        rig.reply(device(3, 30));
        QCOMPARE(rig.registry.addresses().conflictCount(), 0);
        QCOMPARE(rig.registry.addresses().takeChanges(), (std::vector<quint64>{ka, kb, kc}));
        QVERIFY(rig.registry.addresses().sharingWith({192, 0, 2, 10}, ka).empty());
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
        QVERIFY(rig.registry.addresses().sharingWith({192, 0, 2, 10}, ka).empty());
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
        QCOMPARE(rig.registry.addresses().usersOf({192, 0, 2, 1}).size(), size_t(5000));
        rig.now += 7000;
        QCOMPARE(rig.registry.ageOut().size(), 5000);
        QCOMPARE(rig.registry.addresses().conflictCount(), 0);
        QCOMPARE(rig.registry.addresses().takeChanges(), all);
    }

    void confirmation_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<int>>("replies"); // ms after sending; each reply carries `value`
        QTest::addColumn<QList<int>>("values");  // 0 the old values, 1 the values sent, 2 yet others
        QTest::addColumn<int>("endMs");
        QTest::addColumn<CommandResult>("result");
        const int set = int(CommandKind::SetConfiguration);
        const int reboot = int(CommandKind::Reboot);
        const int restore = int(CommandKind::Restore);
        QTest::newRow("set applied") << set << QList<int>{300, 1300} << QList<int>{0, 1} << 2000
                                     << CommandResult::Applied;
        QTest::newRow("set, other values")
            << set << QList<int>{1300} << QList<int>{2} << 2000 << CommandResult::OtherValues;
        QTest::newRow("set ignored") << set << QList<int>{1100, 2200, 9900} << QList<int>{0, 0, 0} << 10000
                                     << CommandResult::NotConfirmed;
        QTest::newRow("set, silent device")
            << set << QList<int>{} << QList<int>{} << 10000 << CommandResult::NotConfirmed;
        QTest::newRow("reboot: silent, then back")
            << reboot << QList<int>{500, 4000} << QList<int>{0, 0} << 5000 << CommandResult::Applied;
        QTest::newRow("reboot: never silent") << reboot << QList<int>{1100, 2200, 3300, 4400} << QList<int>{0, 0, 0, 0}
                                              << 10000 << CommandResult::NotConfirmed;
        QTest::newRow("restore: changed values")
            << restore << QList<int>{1100, 2200} << QList<int>{0, 2} << 3000 << CommandResult::Applied;
        QTest::newRow("restore: nothing changes")
            << restore << QList<int>{1100, 2200} << QList<int>{0, 0} << 10000 << CommandResult::NotConfirmed;
    }
    void confirmation()
    {
        QFETCH(int, kind);
        QFETCH(QList<int>, replies);
        QFETCH(QList<int>, values);
        QFETCH(int, endMs);
        QFETCH(CommandResult, result);
        Rig rig;
        const cmd_info old = device(1, 10, "old");
        const cmd_info sent = device(1, 77, "new");
        const cmd_info other = device(1, 78, "other");
        rig.reply(old);
        const qint64 start = rig.now;
        rig.track(CommandKind(kind), old, sent);
        for (int i = 0; i < replies.size(); ++i) {
            rig.now = start + replies.at(i);
            rig.registry.commands().expire(rig.now);
            rig.reply(values.at(i) == 0 ? old : values.at(i) == 1 ? sent : other);
        }
        rig.now = start + endMs;
        rig.registry.commands().expire(rig.now);
        // Exactly one outcome, whatever came after it.
        rig.now += 20000;
        rig.reply(sent);
        rig.registry.commands().expire(rig.now);
        QCOMPARE(rig.outcomes.size(), 1);
        QCOMPARE(rig.outcomes.first().result, result);
        QCOMPARE(rig.outcomes.first().mac, macOf(old));
        QCOMPARE(rig.outcomes.first().timeoutSeconds, 10);
        if (result == CommandResult::OtherValues)
            QCOMPARE(rig.outcomes.first().after, settingsOf(other));
        QVERIFY(!rig.registry.commands().hasPending());
    }

    void commandsOnTwoDevicesEndApart()
    {
        Rig rig;
        const cmd_info one = device(1, 10);
        const cmd_info two = device(2, 11);
        rig.reply(one);
        rig.reply(two);
        const int setOne = rig.track(CommandKind::SetConfiguration, one, device(1, 70));
        const int rebootTwo = rig.track(CommandKind::Reboot, two);
        rig.now += 1000;
        rig.reply(device(1, 70));
        QCOMPARE(rig.outcomes.size(), 1);
        QCOMPARE(rig.outcomes.at(0).id, setOne);
        rig.now += 3000;
        rig.reply(two);
        QCOMPARE(rig.outcomes.size(), 2);
        QCOMPARE(rig.outcomes.at(1).id, rebootTwo);
        QCOMPARE(rig.outcomes.at(1).result, CommandResult::Applied);
    }

    void stoppedCaptureDoesNotCount()
    {
        // Capture stopped for a minute: no silence, no deadline passes while nothing can be heard.
        Rig rig;
        const cmd_info device1 = device(1, 10);
        rig.reply(device1);
        rig.track(CommandKind::Reboot, device1);
        rig.track(CommandKind::SetConfiguration, device1, device(1, 77));
        rig.now += 500;
        rig.registry.commands().pause(rig.now);
        rig.now += 60000;
        rig.registry.commands().expire(rig.now);
        QVERIFY(rig.outcomes.isEmpty());
        rig.registry.commands().resume(rig.now);
        rig.now += 1100;
        rig.reply(device1); // answering as before: no reboot seen, the set still pending
        rig.registry.commands().expire(rig.now);
        QVERIFY(rig.outcomes.isEmpty());
        rig.now += 1100;
        rig.reply(device(1, 77));
        QCOMPARE(rig.outcomes.size(), 1);
        QCOMPARE(rig.outcomes.first().kind, CommandKind::SetConfiguration);
        QCOMPARE(rig.outcomes.first().result, CommandResult::Applied);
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
