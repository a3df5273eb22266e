// SPDX-License-Identifier: GPL-3.0-or-later
// Plans where their logic is, without a network: how a plan is judged whole against the devices that
// answer (swaps, clashes on the final state, DHCP rows, likely cut-offs, names of every length and
// encoding, reboots and restores), which plans cannot be meant, and how a run sends each row and
// follows it to its outcome. Devices are records filed on an injected clock; frames go to a wire of
// the test's own.
#include "changeplan.h"
#include "changerun.h"
#include "configcheck.h"
#include "deviceregistry.h"
#include "planfile.h"
#include "wirebytes.h"

#include <QtTest>

#include <cstring>

Q_DECLARE_METATYPE(RowReason)

namespace {

// Device n: MAC 02:00:00:00:20:n at 192.0.2.n/24, gateway 192.0.2.254, credentials admin/pw.
cmd_info device(int n, const QByteArray& name = QByteArray(), bool dhcp = false)
{
    cmd_info info{};
    const quint8 mac[6] = {0x02, 0, 0, 0, 0x20, quint8(n)};
    std::memcpy(info.mac, mac, 6);
    const quint8 ip[4] = {192, 0, 2, quint8(n)};
    std::memcpy(info.ip, ip, 4);
    const quint8 mask[4] = {255, 255, 255, 0};
    std::memcpy(info.netmask, mask, 4);
    const quint8 gateway[4] = {192, 0, 2, 254};
    std::memcpy(info.gateway, gateway, 4);
    const QByteArray shown = name.isNull() ? QByteArray("dev-") + QByteArray::number(n) : name;
    std::memcpy(info.device_name, shown.constData(), size_t(std::min(shown.size(), 64)));
    std::memcpy(info.user_name, "admin", 5);
    std::memcpy(info.user_password, "pw", 2);
    info.ip_mode = dhcp ? 1 : 0;
    return info;
}

MacAddress macOf(int n)
{
    return MacAddress{0x02, 0, 0, 0, 0x20, quint8(n)};
}

PlanRow row(int n, const QString& ip = QString(), const QString& name = QString())
{
    PlanRow r;
    r.line = n;
    r.mac = macOf(n);
    r.ip = ip;
    r.name = name;
    return r;
}

// Devices answering on one adapter, whose requests come from this computer at 192.0.2.1, asked every
// request interval; the clock is the test's.
struct Segment {
    Segment()
    {
        registry.setClock([this] { return now; });
        QObject::connect(&registry.commands(), &CommandTracker::settled,
                         [this](const CommandOutcome& outcome) { outcomes << outcome; });
    }
    void reply(const cmd_info& info)
    {
        for (; nextRequest < now; nextRequest += CommandTracker::kRequestIntervalMs)
            requests.note(nextRequest);
        registry.apply(info, request, CaptureHandle(), false, {now, 0, -1, &requests});
    }
    QVector<RowPlan> plan(const QVector<PlanRow>& rows) const
    {
        const Credentials credentials{QStringLiteral("admin"), QStringLiteral("pw")};
        return planRows(registry, rows, &credentials);
    }

    qint64 now = 500'000;
    qint64 nextRequest = now;
    RequestLog requests;
    DeviceRegistry registry;
    QByteArray request = buildDiscoveryRequest(MacAddress{0x02, 0, 0, 0, 0x0A, 0x01}, ipToInt("192.0.2.1"));
    QList<CommandOutcome> outcomes;
};

QStringList reasons(const QVector<RowPlan>& plans)
{
    QStringList words;
    for (const RowPlan& plan : plans)
        words << reasonCode(plan.reason);
    return words;
}

} // namespace

class TestPlans : public QObject {
    Q_OBJECT

private slots:
    void aPlanIsJudgedOnItsFinalState_data()
    {
        // Devices 10, 11 and 12 answer; each case gives rows (n:address) and what each row ends as.
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("two devices swap")
            << QStringList{"10:192.0.2.11", "11:192.0.2.10"} << QStringList{"planned", "planned"};
        QTest::newRow("a device outside the plan keeps its address")
            << QStringList{"10:192.0.2.12"} << QStringList{"clash"};
        QTest::newRow("a refused row stays where it is, and refuses the row that wanted its place")
            << QStringList{"10:192.0.2.11", "11:192.0.2.255"} << QStringList{"clash", "unusable-address"};
        QTest::newRow("a chain that frees each address in turn")
            << QStringList{"10:192.0.2.20", "11:192.0.2.10", "12:192.0.2.11"}
            << QStringList{"planned", "planned", "planned"};
        QTest::newRow("the address it has is no clash with itself")
            << QStringList{"10:192.0.2.10"} << QStringList{"unchanged"};
        QTest::newRow("this computer's own address") << QStringList{"10:192.0.2.1"} << QStringList{"unusable-address"};
        QTest::newRow("a device not answering") << QStringList{"13:192.0.2.30"} << QStringList{"not-found"};
    }
    void aPlanIsJudgedOnItsFinalState()
    {
        QFETCH(QStringList, rows);
        QFETCH(QStringList, expected);
        Segment segment;
        for (int n : {10, 11, 12})
            segment.reply(device(n));
        QVector<PlanRow> plan;
        for (const QString& r : rows)
            plan << row(r.section(':', 0, 0).toInt(), r.section(':', 1));
        const QVector<RowPlan> plans = segment.plan(plan);
        QCOMPARE(reasons(plans), expected);
        for (const RowPlan& p : plans) {
            // A refusal for a clash or a likely cut-off is what --force (or a tick) sends through.
            if (p.reason == RowReason::Clash)
                QVERIFY(p.forceable && p.text.contains("would also be the address of"));
        }
    }

    void forcedRowsGoThroughAClash()
    {
        Segment segment;
        segment.reply(device(10));
        segment.reply(device(12));
        PlanRow forced = row(10, "192.0.2.12");
        forced.force = true;
        QCOMPARE(reasons(segment.plan({forced})), QStringList{"planned"});
    }

    void dhcpRowsLeaveTheLeaseAlone()
    {
        // A DHCP device listed as such, whose lease moved since: the row is no address to pin it to.
        Segment segment;
        cmd_info moved = device(20, "lease", true);
        moved.ip[3] = 80;
        segment.reply(moved);
        PlanRow listed = row(20, "192.0.2.60", "lease");
        listed.mode = PlanRow::Mode::Dhcp;
        QVector<RowPlan> plans = segment.plan({listed});
        QCOMPARE(reasons(plans), QStringList{"unchanged"});
        QCOMPARE(plans.first().notes.size(), 1);
        QVERIFY(plans.first().notes.first().contains("left as the device has them"));
        QCOMPARE(plans.first().modeText(), QStringLiteral("DHCP"));
        // A row without the mode sets the address, and the device turns static: said beside it.
        plans = segment.plan({row(20, "192.0.2.60")});
        QCOMPARE(reasons(plans), QStringList{"planned"});
        QVERIFY(plans.first().notes.join(' ').contains("will answer with a static address"));
        QCOMPARE(plans.first().modeText(), QStringLiteral("Static IP"));
    }

    void namesOfEveryLengthAndEncoding_data()
    {
        // What the device reports, what the row says, and what is planned: the reason, the bytes that
        // go in the frame (for a row that sends) and a note.
        QTest::addColumn<QByteArray>("own");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("nameHex"); // the row's name_hex, when given
        QTest::addColumn<RowReason>("reason");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("note");
        const QByteArray full(64, 'x');
        const QByteArray gbk("\xbd\xbb\xbb\xbb\xbb\xfa");
        const QString gbkShown = QString::fromUtf8(gbk);
        // Fault: a 64-byte name the device reports made the whole list unreadable ("longer than 63").
        QTest::newRow("a full-length name, unchanged")
            << full << "" << QString::fromLatin1(full) << QByteArray() << RowReason::Unchanged << QByteArray() << "";
        QTest::newRow("a full-length name, the address changes")
            << full << "192.0.2.70" << QString::fromLatin1(full) << QByteArray() << RowReason::Planned
            << QByteArray(63, 'x') << "it goes back cut to them";
        // Fault: a full name in another encoding was cut "after its last whole UTF-8 character": GBK's
        // bytes all look like UTF-8 continuation bytes, so the cut stepped back to nothing and a change
        // of address erased the device's name.
        const QByteArray fullGbk = QByteArray("\xbd\xbb").repeated(32);
        QTest::newRow("a full-length name in another encoding, the address changes")
            << fullGbk << "192.0.2.70" << QString::fromUtf8(fullGbk) << QByteArray() << RowReason::Planned
            << fullGbk.left(63) << "it goes back cut to them";
        // A full UTF-8 name whose last character straddles the 63rd byte keeps only whole characters.
        const QByteArray fullUtf8 = QByteArray(62, 'N') + QStringLiteral("\u00e9").toUtf8();
        QTest::newRow("a full-length UTF-8 name cut before a character")
            << fullUtf8 << "192.0.2.70" << QString::fromUtf8(fullUtf8) << QByteArray() << RowReason::Planned
            << QByteArray(62, 'N') << "it goes back cut to them";
        // Fault: a name that is not UTF-8 went back as 18 bytes of U+FFFD.
        QTest::newRow("a name in another encoding, the address changes")
            << gbk << "192.0.2.70" << gbkShown << QByteArray() << RowReason::Planned << gbk << "";
        QTest::newRow("a name in another encoding, as its bytes")
            << gbk << "192.0.2.70" << gbkShown << gbk.toHex() << RowReason::Planned << gbk << "";
        QTest::newRow("a new name in another encoding, as its bytes")
            << QByteArray("old") << "" << QString() << QByteArray("c4e3bac3") << RowReason::Planned
            << QByteArray("\xc4\xe3\xba\xc3") << "";
        QTest::newRow("a name typed over the one name_hex gave")
            << gbk << "" << QStringLiteral("Lab") << gbk.toHex() << RowReason::Planned << QByteArray("Lab") << "";
        QTest::newRow("Chinese, unchanged")
            << QStringLiteral("核心交换机").toUtf8() << "" << QStringLiteral("核心交换机") << QByteArray()
            << RowReason::Unchanged << QByteArray() << "";
        QTest::newRow("a new name over the field") << QByteArray("old") << "" << QString(22, QChar(0x8BBE))
                                                   << QByteArray() << RowReason::NameTooLong << QByteArray() << "";
    }
    void namesOfEveryLengthAndEncoding()
    {
        QFETCH(QByteArray, own);
        QFETCH(QString, ip);
        QFETCH(QString, name);
        QFETCH(QByteArray, nameHex);
        QFETCH(RowReason, reason);
        QFETCH(QByteArray, sent);
        QFETCH(QString, note);
        Segment segment;
        segment.reply(device(30, own));
        PlanRow r = row(30, ip, name);
        if (!nameHex.isEmpty()) {
            r.nameBytes = QByteArray::fromHex(nameHex);
            r.nameBytesGiven = true;
        }
        const RowPlan plan = segment.plan({r}).first();
        QCOMPARE(reasonCode(plan.reason), reasonCode(reason));
        if (reason == RowReason::Planned)
            QCOMPARE(plan.nameBytes, sent);
        if (reason == RowReason::NameTooLong)
            QCOMPARE(plan.text, QStringLiteral("name too long: 66 bytes, a device takes 63"));
        QCOMPARE(plan.notes.join(' ').contains(note), true);
        if (note.isEmpty())
            QVERIFY(!plan.notes.join(' ').contains("cut"));
    }

    void rebootsAndRestores()
    {
        Segment segment;
        segment.reply(device(40));
        segment.reply(device(41));
        QVector<PlanRow> rows{row(40), row(41), row(42)};
        rows[0].action = PlanRow::Action::Reboot;
        rows[1].action = PlanRow::Action::Restore;
        rows[2].action = PlanRow::Action::Reboot;
        QCOMPARE(reasons(segment.plan(rows)), QStringList({"planned", "planned", "not-found"}));
        // A report says the first was applied: finishing the report does not reboot it again.
        rows[0].doneBefore = true;
        const QVector<RowPlan> again = segment.plan(rows);
        QCOMPARE(reasons(again), QStringList({"unchanged", "planned", "not-found"}));
        QVERIFY(again.first().text.contains("done already"));
        // Addresses in a reboot row are no change, and take no address from anyone.
        rows = {row(40, "192.0.2.41")};
        rows[0].action = PlanRow::Action::Reboot;
        QCOMPARE(reasons(segment.plan(rows)), QStringList{"planned"});
        QVERIFY(planfile::contradiction({rows[0], row(41, "192.0.2.41")}).isEmpty());
    }

    void wrongCredentialsSendNothing()
    {
        Segment segment;
        segment.reply(device(50));
        const Credentials other{QStringLiteral("admin"), QStringLiteral("guess")};
        QCOMPARE(reasons(planRows(segment.registry, {row(50, "192.0.2.70")}, &other)),
                 QStringList{"wrong-credentials"});
    }

    void likelyCutOffs_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("netmask");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<QString>("risk"); // a part of the one risk said; empty for none
        QTest::newRow("a host in its subnet") << "192.0.2.10"
                                              << "255.255.255.0"
                                              << "192.0.2.1"
                                              << "";
        QTest::newRow("no gateway") << "192.0.2.10"
                                    << "255.255.255.0"
                                    << "0.0.0.0"
                                    << "";
        QTest::newRow("a /31 has no network address") << "192.0.2.10"
                                                      << "255.255.255.254"
                                                      << "0.0.0.0"
                                                      << "";
        QTest::newRow("network address") << "192.0.2.0"
                                         << "255.255.255.0"
                                         << "192.0.2.1"
                                         << "network address";
        QTest::newRow("broadcast address") << "192.0.2.255"
                                           << "255.255.255.0"
                                           << "192.0.2.1"
                                           << "broadcast address";
        QTest::newRow("gateway outside") << "192.0.2.10"
                                         << "255.255.255.0"
                                         << "198.51.100.1"
                                         << "outside";
        QTest::newRow("gateway is the address") << "192.0.2.10"
                                                << "255.255.255.0"
                                                << "192.0.2.10"
                                                << "device's own new address";
        QTest::newRow("netmask with holes") << "192.0.2.10"
                                            << "255.0.255.0"
                                            << "0.0.0.0"
                                            << "not contiguous";
        QTest::newRow("netmask of nothing") << "192.0.2.10"
                                            << "0.0.0.0"
                                            << "0.0.0.0"
                                            << "every address";
        QTest::newRow("this computer's address") << "192.0.2.1"
                                                 << "255.255.255.0"
                                                 << "0.0.0.0"
                                                 << "this computer";
    }
    void likelyCutOffs()
    {
        QFETCH(QString, ip);
        QFETCH(QString, netmask);
        QFETCH(QString, gateway);
        QFETCH(QString, risk);
        Ipv4Address a, m, g;
        QVERIFY(Ipv4Address::parse(ip, a) && Ipv4Address::parse(netmask, m) && Ipv4Address::parse(gateway, g));
        const QStringList risks = cutOffRisks(a, m, g, Ipv4Address{{192, 0, 2, 1}});
        if (risk.isEmpty()) {
            QVERIFY2(risks.isEmpty(), qPrintable(risks.join(' ')));
        } else {
            QCOMPARE(risks.size(), 1);
            QVERIFY2(risks.first().contains(risk), qPrintable(risks.first()));
        }
    }

    void plansThatCannotBeMeant_data()
    {
        QTest::addColumn<QStringList>("rows"); // n:address, "d" after the address for a DHCP row
        QTest::addColumn<QString>("said");
        QTest::newRow("one device twice") << QStringList{"1:192.0.2.5", "1:192.0.2.6"} << "is given in rows 1 and 1";
        QTest::newRow("one address twice") << QStringList{"1:192.0.2.5", "2:192.0.2.5"}
                                           << "192.0.2.5 is given to 02:00:00:00:20:01 (row 1) and 02:00:00:00:20:02";
        QTest::newRow("one address in two spellings")
            << QStringList{"1:192.0.2.5", "2:192.0.2.005"} << "192.0.2.5 is given to";
        QTest::newRow("a DHCP row keeps its lease, whatever it says")
            << QStringList{"1:192.0.2.5", "2:192.0.2.5d"} << "";
        QTest::newRow("rows without addresses") << QStringList{"1:", "2:"} << "";
    }
    void plansThatCannotBeMeant()
    {
        QFETCH(QStringList, rows);
        QFETCH(QString, said);
        QVector<PlanRow> plan;
        for (const QString& r : rows) {
            QString ip = r.section(':', 1);
            PlanRow p = row(r.section(':', 0, 0).toInt(), ip.endsWith('d') ? ip.chopped(1) : ip);
            p.line = 1;
            if (ip.endsWith('d'))
                p.mode = PlanRow::Mode::Dhcp;
            plan << p;
        }
        const QString contradiction = planfile::contradiction(plan);
        if (said.isEmpty())
            QVERIFY2(contradiction.isEmpty(), qPrintable(contradiction));
        else
            QVERIFY2(contradiction.contains(said), qPrintable(contradiction));
    }

    void aRunSendsEachRowAsItsActionSays()
    {
        // 25 devices: 20 renamed, 5 rebooted. The first 20 frames go at once, the rest a tick later;
        // each frame is what its row's action says, and each row ends as its device's replies tell.
        Segment segment;
        for (int n = 100; n < 125; ++n)
            segment.reply(device(n));
        QVector<PlanRow> rows;
        for (int n = 100; n < 125; ++n) {
            PlanRow r = row(n, QString(), n < 120 ? QStringLiteral("renamed-%1").arg(n) : QString());
            if (n >= 120)
                r.action = PlanRow::Action::Reboot;
            rows << r;
        }
        const QVector<RowPlan> plans = segment.plan(rows);
        for (const RowPlan& plan : plans)
            QCOMPARE(plan.reason, RowReason::Planned);
        QList<QByteArray> frames;
        ChangeRun run(segment.registry, nullptr);
        run.setInjector([&](const CaptureHandle&, const QByteArray& frame, int length) {
            frames << frame.left(length);
            return true;
        });
        run.start(plans, ChangeRun::Deadlines{10000, 60000});
        QCOMPARE(frames.size(), ChangeRun::kFramesPerTick);
        QTRY_COMPARE(frames.size(), 25);
        for (int i = 0; i < frames.size(); ++i) {
            quint8 opcode = 0;
            QVERIFY(WireReader(frames.at(i)).u8(wire::kOpcode, opcode));
            QCOMPARE(opcode, i < 20 ? wire::kOpSetConfig : wire::kOpReboot);
            QCOMPARE(frames.at(i).size(), i < 20 ? wire::kConfigFrame : wire::kShortFrame);
        }
        QCOMPARE(frames.first().mid(wire::kNewName, 13), QByteArray("renamed-100\0\0", 13));
        QCOMPARE(run.rows().at(0).reason, RowReason::Waiting);
        // Device 100 takes its name, 120 restarts; the others do nothing.
        for (int i = 0; i < 3; ++i) {
            segment.now += 1100;
            segment.reply(device(100, "renamed-100"));
        }
        segment.now += 4400;
        segment.reply(device(120));
        segment.now += 1100;
        segment.reply(device(120));
        QCOMPARE(run.rows().at(0).reason, RowReason::Applied);
        QCOMPARE(run.rows().at(20).reason, RowReason::Applied);
        QCOMPARE(run.settledCount(), 2);
        // A set waits 10 s, a reboot 60 s.
        segment.now += 10000;
        segment.registry.commands().expire(segment.now);
        QCOMPARE(run.settledCount(), 21);
        QCOMPARE(run.rows().at(1).reason, RowReason::NotConfirmed);
        QCOMPARE(run.rows().at(21).reason, RowReason::Waiting);
        // The run is given up: what was sent ends unconfirmed, at once.
        run.abandon();
        QVERIFY(run.finished());
        QCOMPARE(run.rows().at(21).reason, RowReason::NotConfirmed);
    }

    void cancelledRowsAreNotSent()
    {
        Segment segment;
        for (int n = 100; n < 130; ++n)
            segment.reply(device(n));
        QVector<PlanRow> rows;
        for (int n = 100; n < 130; ++n)
            rows << row(n, QString(), QStringLiteral("x%1").arg(n));
        int sent = 0;
        ChangeRun run(segment.registry, nullptr);
        run.setInjector([&](const CaptureHandle&, const QByteArray&, int) { return ++sent > 0; });
        run.start(segment.plan(rows), ChangeRun::Deadlines{});
        run.cancel();
        QTest::qWait(300);
        QCOMPARE(sent, ChangeRun::kFramesPerTick);
        QCOMPARE(run.rows().at(20).reason, RowReason::Interrupted);
        QCOMPARE(run.rows().at(19).reason, RowReason::Waiting);
        // A frame the wire does not take fails its row and no other.
        ChangeRun failing(segment.registry, nullptr);
        failing.setInjector([](const CaptureHandle&, const QByteArray&, int) { return false; });
        failing.start(segment.plan({row(100, QString(), QStringLiteral("y"))}), ChangeRun::Deadlines{});
        QCOMPARE(failing.rows().first().reason, RowReason::Failed);
        QVERIFY(failing.finished());
    }
};

QTEST_GUILESS_MAIN(TestPlans)
#include "test_plans.moc"
