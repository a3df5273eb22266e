// SPDX-License-Identifier: GPL-3.0-or-later
#include "form.h"
#include "guisupport.h"

#include "frame.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTranslator>

#include <memory>
#include <set>

namespace {

// The tests tell the two MACs apart by position: the adapter's goes into the request template as
// its source, the device's is the target of each command. kDeviceMac must stay equal to the text
// MAC in exampleRow(), because the frames are compared with one while the dialog is loaded with
// the other.
const MacAddress kAdapterMac = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
const MacAddress kDeviceMac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

// The explicit length matters: kDeviceMac begins with 0x00, so a conversion that stops at the
// first NUL would yield an empty array. The bytes are copied, so the result does not depend on the
// lifetime of the argument.
QByteArray macBytes(const MacAddress& mac)
{
    return QByteArray(reinterpret_cast<const char*>(mac.data()), int(mac.size()));
}

QByteArray requestTemplate()
{
    return buildDiscoveryRequest(kAdapterMac, ipToInt(QStringLiteral("192.168.1.10")));
}

cmd_sure exampleRow()
{
    cmd_sure row;
    row.mac = QStringLiteral("00:1A:2B:3C:4D:5E");
    row.ip = QStringLiteral("192.168.1.20");
    row.netmask = QStringLiteral("255.255.255.0");
    row.gateway = QStringLiteral("192.168.1.1");
    row.version = QStringLiteral("V2.1 build7");
    row.device_name = QStringLiteral("AB");
    row.model_number = QStringLiteral("QM-200");
    return row;
}

// One frame handed over by the dialog, copied while the emission ran.
struct Sent {
    enum Kind { Config, Reboot, Restore } kind;
    // Held by value, because the signals pass only a pointer to the dialog's frame.
    QByteArray frame;
    CaptureHandle handle;
    // Sampled inside the slot, so it shows whether the dialog was still open at the moment of the
    // handover, which a check after the click could not tell.
    bool dialogVisible;
};

// A dialog loaded with the example device, recording every frame it hands over.
struct Fixture {
    // Wires all three send signals into the one list, so a test can check the kind, the number and
    // the order of what went out. The lambdas run directly during the emission, since everything
    // lives in one thread, and they capture this, so a Fixture has to stay where it was built.
    Fixture()
    {
        // A handle that owns a marker and points nowhere: identity is checked through ownership, and
        // nothing can ever be sent on it.
        handle = CaptureHandle(std::make_shared<int>(0), static_cast<CaptureLink*>(nullptr));
        // The dialog gets this handle and template through deal(); tests that set no device lookup
        // expect exactly these back in what is sent.
        message.handle = handle;
        message.frame = requestTemplate();
        message.mac = kDeviceMac;

        QObject::connect(&form, &Form::oks, &form, [this](QByteArray* frame, const CaptureHandle& device) {
            sent.append({Sent::Config, *frame, device, form.isVisible()});
        });
        // The two command signals carry the handle first and the frame second, the reverse of oks.
        QObject::connect(&form, &Form::sureReboot, &form, [this](const CaptureHandle& device, QByteArray* frame) {
            sent.append({Sent::Reboot, *frame, device, form.isVisible()});
        });
        QObject::connect(&form, &Form::sureRestore, &form, [this](const CaptureHandle& device, QByteArray* frame) {
            sent.append({Sent::Restore, *frame, device, form.isVisible()});
        });
    }

    // Shows the dialog and loads the row, then waits until the window system has exposed the
    // window. It returns false on a timeout, so callers wrap it in QVERIFY. It can be called again
    // on a closed dialog to load the next device.
    bool showLoaded(const cmd_sure& row = exampleRow())
    {
        form.show();
        form.deal(row, message);
        return QTest::qWaitForWindowExposed(&form);
    }

    // Widgets are looked up by object name, so the tests depend on the exact spelling used in the
    // dialog, such as "bottonSure" or "GateWayEdit".
    QLineEdit* edit(const char* name) const { return namedChild<QLineEdit>(&form, name); }
    QPushButton* button(const char* name) const { return namedChild<QPushButton>(&form, name); }

    // Two handles are the same when neither orders before the other by owner, which means they
    // share one control block. Comparing the stored pointers would prove nothing, as they are null
    // in all the handles made here.
    bool sameHandle(const CaptureHandle& other) const
    {
        return !handle.owner_before(other) && !other.owner_before(handle);
    }

    Form form;
    CaptureHandle handle;
    device_message message;
    // In order of emission; an empty list means that no frame left the dialog.
    QList<Sent> sent;
};

} // namespace

// Qt Test runs the private slots in the order of declaration, initTestCase() first, and feeds each
// test from the slot of the same name ending in _data, once per row. The tests build their own
// dialogs, so the translator is the only state they share.
class TestForm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void limits_data();
    void limits();
    void construction();
    void dealFillsFields();
    void validation_data();
    void validation();
    void setConfigurationBytes();
    void nameInFrame_data();
    void nameInFrame();
    void correctedAfterRefusal();
    void shortCommands_data();
    void shortCommands();
    void restoreTwice();
    void sendsWhereTheDeviceIsNow_data();
    void sendsWhereTheDeviceIsNow();
    void unchangedSendsNothing();
    void goneDeviceIsRefused();
    void unusableMac_data();
    void unusableMac();
    void returnConfirms();
    void closing_data();
    void closing();
    void cutOffQuestion_data();
    void cutOffQuestion();
    void deviceTextsShownSafely();

private:
    // A member rather than a local, because the application keeps using an installed translator
    // and a destroyed one removes itself.
    QTranslator translator;
};

// Runs before any dialog is built, so the texts the dialogs look up already go through the
// translator. A failure here makes Qt Test skip the remaining tests, which would otherwise report
// many misleading text differences.
void TestForm::initTestCase()
{
    QVERIFY(translator.load(QStringLiteral(":/english.qm")));
    QVERIFY(QCoreApplication::installTranslator(&translator));
}

// In the expected values -1 stands for a limit that is not set, and a default QSize for a button
// without a prescribed size. The rows sit on both sides of each switch: 2601 against 2600 wide,
// and 1500 against 1499.
void TestForm::limits_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("minWidth");
    QTest::addColumn<int>("minHeight");
    QTest::addColumn<int>("maxWidth");
    QTest::addColumn<int>("maxHeight");
    QTest::addColumn<QSize>("sure");
    QTest::addColumn<QSize>("cancel");

    // Above 2600 pixels of width the minimum no longer grows: 3840 and 2601 both give 600 by 400,
    // and only here are the button sizes prescribed.
    QTest::newRow("3840x2160") << QSize(3840, 2160) << 600 << 400 << -1 << -1 << QSize(118, 35) << QSize(110, 35);
    QTest::newRow("2601x1440") << QSize(2601, 1440) << 600 << 400 << -1 << -1 << QSize(118, 35) << QSize(110, 35);
    // From 1500 to 2600 wide the expected minimum matches width / 4.8 and height / 4, rounded
    // down: 2600 / 4.8 is 541.67, giving 541, and 1600 / 4 is 400. In the last row of this range
    // 1001 / 4 gives 250.
    QTest::newRow("2600x1600") << QSize(2600, 1600) << 541 << 400 << -1 << -1 << QSize() << QSize();
    QTest::newRow("1920x1080") << QSize(1920, 1080) << 400 << 270 << -1 << -1 << QSize() << QSize();
    QTest::newRow("1500x1001") << QSize(1500, 1001) << 312 << 250 << -1 << -1 << QSize() << QSize();
    // Below 1500 wide a maximum appears as well. The figures match width / 4 and width / 3.5 for
    // the two widths and height / 3 for both heights: 1499 gives 374 and 428, and 900 gives 300
    // twice, so the height is fixed while the width can still vary.
    QTest::newRow("1499x900") << QSize(1499, 900) << 374 << 300 << 428 << 300 << QSize() << QSize();
    QTest::newRow("1366x768") << QSize(1366, 768) << 341 << 256 << 390 << 256 << QSize() << QSize();
}

// formLimits() takes the screen size as an argument, so screens of any size can be checked without
// having one.
void TestForm::limits()
{
    QFETCH(QSize, screen);
    QFETCH(int, minWidth);
    QFETCH(int, minHeight);
    QFETCH(int, maxWidth);
    QFETCH(int, maxHeight);
    QFETCH(QSize, sure);
    QFETCH(QSize, cancel);

    const FormLimits l = formLimits(screen);
    QCOMPARE(l.minWidth, minWidth);
    QCOMPARE(l.minHeight, minHeight);
    QCOMPARE(l.maxWidth, maxWidth);
    QCOMPARE(l.maxHeight, maxHeight);
    QCOMPARE(l.sureButton, sure);
    QCOMPARE(l.cancelButton, cancel);
}

// Checks a dialog that was never loaded with a device. The first part looks at a bare Form, the
// second at one inside a Fixture for its lookup helpers.
void TestForm::construction()
{
    Form form;
    QVERIFY(form.isWindow());
    QCOMPARE(form.parentWidget(), nullptr);
    QCOMPARE(form.objectName(), QStringLiteral("Form"));
    QCOMPARE(form.windowTitle(), QStringLiteral("modify allocation"));
    QCOMPARE(form.windowModality(), Qt::ApplicationModal);
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::FramelessWindowHint));

    // The offscreen screen is narrow, so every constraint of the narrow rule is in place.
    const FormLimits l = formLimits(QGuiApplication::primaryScreen()->size());
    // A negative limit means that formLimits() leaves that side alone, and then the form's own
    // range of 350 by 320 up to 550 by 400 has to hold. On a 1920x1080 screen, for instance, the
    // minimum would be 400 by 270 and the maximum 550 by 400.
    QCOMPARE(form.minimumWidth(), l.minWidth >= 0 ? l.minWidth : 350);
    QCOMPARE(form.minimumHeight(), l.minHeight >= 0 ? l.minHeight : 320);
    QCOMPARE(form.maximumWidth(), l.maxWidth >= 0 ? l.maxWidth : 550);
    QCOMPARE(form.maximumHeight(), l.maxHeight >= 0 ? l.maxHeight : 400);

    Fixture f;
    QLineEdit* name = f.edit("name");
    QVERIFY(name);
    // 63 characters leave one byte for the closing NUL in the 64-byte name field when the text is
    // plain ASCII. Longer encodings are cut when the frame is built; see nameInFrame_data().
    QCOMPARE(name->maxLength(), 63);
    QVERIFY(!name->testAttribute(Qt::WA_InputMethodEnabled));
    // The form has not been shown yet, so this is the child that will receive the keys once the
    // window becomes active, not one that has the keyboard now.
    QCOMPARE(f.form.focusWidget(), name);

    QPushButton* sure = f.button("bottonSure");
    QPushButton* cancel = f.button("bottonCancel");
    QPushButton* reboot = f.button("rebootbotton");
    QPushButton* restore = f.button("restorebotton");
    QVERIFY(sure && cancel && reboot && restore);
    QCOMPARE(sure->text(), QStringLiteral("confirm"));
    QCOMPARE(cancel->text(), QStringLiteral("cancel"));
    // returnConfirms() and closing() rely on these two shortcuts.
    QCOMPARE(sure->shortcut(), QKeySequence(Qt::Key_Return));
    QCOMPARE(cancel->shortcut(), QKeySequence(Qt::Key_Escape));
    QCOMPARE(reboot->text(), QStringLiteral("reboot"));
    QCOMPARE(restore->text(), QStringLiteral("default"));
}

// Loads the dialog twice. What identifies the device is shown in disabled fields, while the name
// and the three addresses can be edited.
void TestForm::dealFillsFields()
{
    Fixture f;
    QVERIFY(f.showLoaded());
    const cmd_sure row = exampleRow();
    const struct {
        const char* object;
        QString text;
        bool enabled;
    } expected[] = {
        {"versionEdit", row.version, false},
        {"device_type", row.model_number, false},
        {"MACEdit", row.mac, false},
        {"name", row.device_name, true},
        {"ipEdit", row.ip, true},
        {"NetMaskEdit", row.netmask, true},
        {"GateWayEdit", row.gateway, true},
    };
    // QVERIFY2 names the missing object, since the loop would otherwise not show which of the
    // seven fields failed.
    for (const auto& e : expected) {
        QLineEdit* edit = f.edit(e.object);
        QVERIFY2(edit, e.object);
        QCOMPARE(edit->text(), e.text);
        QCOMPARE(edit->isEnabled(), e.enabled);
    }

    // Text typed but not confirmed is replaced by the next device's row.
    f.edit("ipEdit")->setText(QStringLiteral("10.9.9.9"));
    cmd_sure other = row;
    other.ip = QStringLiteral("172.16.0.5");
    other.device_name = QStringLiteral("other");
    f.form.deal(other, f.message);
    QCOMPARE(f.edit("ipEdit")->text(), other.ip);
    QCOMPARE(f.edit("name")->text(), other.device_name);
    // Loading a device, even over unconfirmed edits, sends nothing by itself.
    QVERIFY(f.sent.isEmpty());
}

// Rows with an empty title are settings that must be sent, and they give the twelve address bytes
// expected in the frame. The others name the warning that must appear instead. The asked flag
// marks settings that are well formed but need the user's consent before they go out.
void TestForm::validation_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("netmask");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QString>("title"); // empty: the frame is sent
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("addresses"); // new_ip, new_netmask, new_gateway when sent
    QTest::addColumn<bool>("asked");           // sent only after the cut-off question is answered

    const QString ip = QStringLiteral("192.168.1.20");
    const QString mask = QStringLiteral("255.255.255.0");
    const QString gw = QStringLiteral("192.168.1.1");
    const QString w = QStringLiteral("warning");
    const QString badIp = QStringLiteral("this ip is unavailable");
    const QString badMask = QStringLiteral("this netmask is unavailable");
    const QString badGw = QStringLiteral("this gateway is unavailable");
    const QString none;

    // Sent although nothing was edited: the fixture sets no device lookup here. With a lookup that
    // reports the same settings nothing is sent, as unchangedSendsNothing() shows.
    QTest::newRow("unchanged") << ip << mask << gw << none << none << QByteArray::fromHex("C0A80114 FFFFFF00 C0A80101")
                               << false;
    // 224 and 255 are refused with a title and text of their own, different from those for a
    // malformed address or one in 0.x or 127.x.
    QTest::newRow("224 refused") << QStringLiteral("224.1.1.1") << mask << gw << QStringLiteral("Warning")
                                 << QStringLiteral("不能使用此ip") << QByteArray() << false;
    QTest::newRow("255 refused") << QStringLiteral("255.255.255.255") << mask << gw << QStringLiteral("Warning")
                                 << QStringLiteral("不能使用此ip") << QByteArray() << false;
    QTest::newRow("0.x refused") << QStringLiteral("0.1.2.3") << QStringLiteral("255.0.0.0")
                                 << QStringLiteral("0.0.0.0") << w << badIp << QByteArray() << false;
    QTest::newRow("127.x refused") << QStringLiteral("127.0.0.5") << QStringLiteral("255.0.0.0")
                                   << QStringLiteral("0.0.0.0") << w << badIp << QByteArray() << false;
    QTest::newRow("223 passes") << QStringLiteral("223.255.255.254") << mask << gw << none << none
                                << QByteArray::fromHex("DFFFFFFE FFFFFF00 C0A80101") << true;
    // Both values are malformed but only the address is reported: it is checked before the
    // netmask, and the first failure ends the checks.
    QTest::newRow("letters, netmask bad too")
        << QStringLiteral("abc") << QStringLiteral("xyz") << gw << w << badIp << QByteArray() << false;
    // The form checks accept a netmask with a gap and a gateway in 240.x; it is the cut-off
    // question that stops them until the user agrees.
    QTest::newRow("odd netmask, class E gateway")
        << ip << QStringLiteral("255.0.255.0") << QStringLiteral("240.0.0.1") << none << none
        << QByteArray::fromHex("C0A80114 FF00FF00 F0000001") << true;
    // Many address parsers would read this as 10.0.0.1. The dialog insists on four parts, so the
    // frame never carries an address the user did not spell out.
    QTest::newRow("shorthand ip") << QStringLiteral("10.1") << mask << gw << w << badIp << QByteArray() << false;
    QTest::newRow("shorthand netmask") << ip << QStringLiteral("255.255.0") << gw << w << badMask << QByteArray()
                                       << false;
    QTest::newRow("hexadecimal gateway") << ip << mask << QStringLiteral("0x0a.1.1.1") << w << badGw << QByteArray()
                                         << false;
    QTest::newRow("signed ip") << QStringLiteral("+1.2.3.4") << mask << gw << w << badIp << QByteArray() << false;
    QTest::newRow("IPv6 ip") << QStringLiteral("::1") << mask << gw << w << badIp << QByteArray() << false;
    QTest::newRow("IPv4-mapped IPv6 netmask")
        << ip << QStringLiteral("::ffff:255.255.255.0") << gw << w << badMask << QByteArray() << false;
    QTest::newRow("empty ip") << QString() << mask << gw << w << badIp << QByteArray() << false;
    QTest::newRow("gateway part above 255")
        << ip << mask << QStringLiteral("192.168.1.256") << w << badGw << QByteArray() << false;
    // The address would be refused by the 224 rule, yet the gateway's warning is expected: the
    // form of all three values is checked before that rule is applied.
    QTest::newRow("checks before the 224 rule")
        << QStringLiteral("224.1.1.1") << mask << QStringLiteral("gw") << w << badGw << QByteArray() << false;
    QTest::newRow("leading zeros read as decimal") << QStringLiteral("010.001.001.020") << mask << gw << none << none
                                                   << QByteArray::fromHex("0A010114 FFFFFF00 C0A80101") << true;
    // Surrounding blanks are dropped before the check, so this gives the same bytes as the
    // unchanged row and raises no question.
    QTest::newRow("blanks around") << QStringLiteral(" 192.168.1.20 ") << mask << gw << none << none
                                   << QByteArray::fromHex("C0A80114 FFFFFF00 C0A80101") << false;
}

void TestForm::validation()
{
    QFETCH(QString, ip);
    QFETCH(QString, netmask);
    QFETCH(QString, gateway);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QByteArray, addresses);
    QFETCH(bool, asked);

    Fixture f;
    QVERIFY(f.showLoaded());
    f.edit("ipEdit")->setText(ip);
    f.edit("NetMaskEdit")->setText(netmask);
    f.edit("GateWayEdit")->setText(gateway);

    // Send anyway, where the settings pass the dialog's checks but look like cutting the device off.
    ModalAnswerer answerer(QMessageBox::Yes);
    // The click is handled synchronously, and a modal box would hold it in a nested event loop.
    // The answerer therefore has to exist before the click.
    QTest::mouseClick(f.button("bottonSure"), Qt::LeftButton);

    if (title.isEmpty()) {
        QCOMPARE(answerer.count(), asked ? 1 : 0);
        if (asked)
            QCOMPARE(answerer.boxes().constFirst().title, QStringLiteral("Check the new settings"));
        QCOMPARE(f.sent.size(), 1);
        QCOMPARE(f.sent.constFirst().kind, Sent::Config);
        // The three addresses lie next to each other in the frame, four bytes each, so one slice
        // of twelve covers the address, the netmask and the gateway.
        QCOMPARE(f.sent.constFirst().frame.mid(wire::kNewIp, 12), addresses);
        QVERIFY(!f.form.isVisible());
    } else {
        QCOMPARE(answerer.count(), 1);
        const ModalAnswerer::Box& box = answerer.boxes().constFirst();
        QCOMPARE(box.title, title);
        QCOMPARE(box.text, text);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.icon, QMessageBox::Warning);
        // With the dialog as its parent the warning stays above it.
        QCOMPARE(box.parent.data(), static_cast<QWidget*>(&f.form));
        QVERIFY(f.sent.isEmpty());
        QVERIFY(f.form.isVisible());
    }
}

// Pins the whole layout of a configuration frame for the example device, byte by byte.
void TestForm::setConfigurationBytes()
{
    Fixture f;
    QVERIFY(f.showLoaded());
    ModalAnswerer answerer;
    QTest::mouseClick(f.button("bottonSure"), Qt::LeftButton);
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(f.sent.size(), 1);

    const Sent& s = f.sent.constFirst();
    const QByteArray tmpl = f.message.frame;
    QCOMPARE(s.kind, Sent::Config);
    QVERIFY(f.sameHandle(s.handle));
    QVERIFY(s.dialogVisible); // handed over first, closed after
    QVERIFY(!f.form.isVisible());
    QCOMPARE(s.frame.size(), 135);
    // The destination is the device's own MAC, whereas the template is addressed to broadcast.
    QCOMPARE(s.frame.mid(0, 6), macBytes(kDeviceMac));
    // The dialog leaves the envelope to the sender: bytes 6..41 are the template's.
    QCOMPARE(s.frame.mid(6, 36), tmpl.mid(6, 36));
    // From offset 42: one byte 01, four bytes up to 46, the device's MAC at 47, six FF bytes at
    // 53, then the address at 59, the netmask at 63, the gateway at 67 and the name at 71. The
    // last byte shown, at 73, is the NUL after "AB".
    QCOMPARE(
        s.frame.mid(42, 32).toHex(' ').toUpper(),
        QByteArray("01 4C 00 00 00 00 1A 2B 3C 4D 5E FF FF FF FF FF FF C0 A8 01 14 FF FF FF 00 C0 A8 01 01 41 42 00"));
    // The name field runs from 71 to the end of the frame, 64 bytes in all; what the two letters
    // and their NUL leave over is 61 zero bytes.
    QCOMPARE(s.frame.mid(74), QByteArray(135 - 74, '\0'));
    QCOMPARE(f.message.frame, requestTemplate()); // the template itself is never changed
}

// The second column is the name as it must stand in the frame, without the NUL that follows it.
void TestForm::nameInFrame_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");

    const QString zhong = QStringLiteral("中");
    QTest::newRow("trailing blanks kept") << QStringLiteral("cam 7  ") << QByteArray("cam 7  ");
    QTest::newRow("63 ASCII characters") << QString(63, QLatin1Char('n')) << QByteArray(63, 'n');
    // The text is 41 characters long, so the field accepts it whole, but it takes 121 bytes in
    // UTF-8. One byte for the x and 20 characters of three bytes make 61; a 21st would reach 64
    // and leave no room for the NUL. Cutting at 63 bytes instead would split a character.
    QTest::newRow("long non-ASCII cut at a whole character")
        << (QStringLiteral("x") + zhong.repeated(40)) << (QStringLiteral("x") + zhong.repeated(20)).toUtf8();
    // An empty name is allowed and leaves the whole field zero.
    QTest::newRow("empty") << QString() << QByteArray();
}

// Enters the name through the line edit, so the limit on characters and the limit on bytes are
// both exercised, one after the other.
void TestForm::nameInFrame()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);

    Fixture f;
    QVERIFY(f.showLoaded());
    QLineEdit* edit = f.edit("name");
    edit->clear();
    // As typed or pasted: the field keeps at most 63 characters.
    edit->insert(name);
    QCOMPARE(edit->text(), name.left(63));

    QTest::mouseClick(f.button("bottonSure"), Qt::LeftButton);
    QCOMPARE(f.sent.size(), 1);
    const QByteArray frame = f.sent.constFirst().frame;
    QCOMPARE(frame.size(), 135);
    // For the 63-letter name the remainder checked next is a single byte: 135 - 71 - 63 = 1.
    QCOMPARE(frame.mid(wire::kNewName, bytes.size()), bytes);
    // The NUL follows, and the rest of the field up to the end of the frame stays zero.
    QCOMPARE(frame.mid(wire::kNewName + bytes.size()), QByteArray(135 - wire::kNewName - bytes.size(), '\0'));
}

// A refusal must leave the dialog usable: the same instance accepts the corrected address and then
// closes.
void TestForm::correctedAfterRefusal()
{
    Fixture f;
    QVERIFY(f.showLoaded());
    QLineEdit* ip = f.edit("ipEdit");
    ip->setText(QStringLiteral("abc"));

    ModalAnswerer answerer;
    QTest::mouseClick(f.button("bottonSure"), Qt::LeftButton);
    QCOMPARE(answerer.count(), 1);
    QVERIFY(f.sent.isEmpty());
    QVERIFY(f.form.isVisible());

    ip->setText(QStringLiteral("192.168.1.21"));
    QTest::mouseClick(f.button("bottonSure"), Qt::LeftButton);
    // The count is cumulative, so 1 means that the second click raised no further box.
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(f.sent.size(), 1);
    QCOMPARE(f.sent.constFirst().frame.mid(wire::kNewIp, 4), QByteArray::fromHex("C0A80115"));
    QVERIFY(!f.form.isVisible());
}

// The kind is carried as int, which spares the enum from having to be a registered meta-type.
void TestForm::shortCommands_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("opcode");
    QTest::addColumn<bool>("unicast");
    QTest::addColumn<bool>("staysOpen");
    // A reboot goes to the device's own MAC and closes the dialog. A restore keeps the broadcast
    // destination and leaves it open.
    QTest::newRow("reboot") << QStringLiteral("rebootbotton") << int(Sent::Reboot) << 3 << true << false;
    QTest::newRow("restore") << QStringLiteral("restorebotton") << int(Sent::Restore) << 4 << false << true;
}

// Compares the command with the template it was made from, so an unintended change to any byte is
// caught, not just errors in the fields that are known to differ.
void TestForm::shortCommands()
{
    QFETCH(QString, button);
    QFETCH(int, kind);
    QFETCH(int, opcode);
    QFETCH(bool, unicast);
    QFETCH(bool, staysOpen);

    Fixture f;
    QVERIFY(f.showLoaded());
    auto* pressed = f.form.findChild<QPushButton*>(button);
    QVERIFY(pressed);
    ModalAnswerer answerer;
    QTest::mouseClick(pressed, Qt::LeftButton);
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(f.sent.size(), 1);

    const Sent& s = f.sent.constFirst();
    const QByteArray tmpl = f.message.frame;
    QCOMPARE(int(s.kind), kind);
    QVERIFY(f.sameHandle(s.handle));
    QVERIFY(s.dialogVisible);
    // A command ends after the second MAC: 42 + 1 + 4 + 6 + 6 = 59. It has no address or name
    // fields, unlike the 135 bytes of a configuration.
    QCOMPARE(s.frame.size(), 59);
    // Offset 42 holds the opcode and 47 to 52 the target MAC. For a unicast command the
    // destination MAC at 0 to 5 differs as well.
    std::set<int> changed = {42, 47, 48, 49, 50, 51, 52};
    if (unicast)
        changed.insert({0, 1, 2, 3, 4, 5});
    for (int i = 0; i < s.frame.size(); ++i) {
        if (changed.count(i) == 0)
            QVERIFY2(s.frame.at(i) == tmpl.at(i),
                     qPrintable(QStringLiteral("byte %1 differs from the template").arg(i)));
    }
    // Going through quint8 keeps a byte above 0x7F from turning into a negative number.
    QCOMPARE(int(quint8(s.frame.at(42))), opcode);
    QCOMPARE(s.frame.mid(43, 4), QByteArray(4, '\0'));
    QCOMPARE(s.frame.mid(47, 6), macBytes(kDeviceMac));
    // Here the second MAC is the adapter's, while a configuration frame has six FF bytes in the
    // same place.
    QCOMPARE(s.frame.mid(53, 6), macBytes(kAdapterMac));
    QCOMPARE(s.frame.mid(0, 6), unicast ? macBytes(kDeviceMac) : QByteArray(6, '\xFF'));
    QCOMPARE(f.form.isVisible(), staysOpen);
}

// The dialog stays open after a restore, so the button can be pressed again. Equal frames show
// that the first press left nothing behind in the template.
void TestForm::restoreTwice()
{
    Fixture f;
    QVERIFY(f.showLoaded());
    QPushButton* restore = f.button("restorebotton");
    QVERIFY(restore);
    QTest::mouseClick(restore, Qt::LeftButton);
    QTest::mouseClick(restore, Qt::LeftButton);
    QCOMPARE(f.sent.size(), 2);
    QCOMPARE(f.sent.at(0).kind, Sent::Restore);
    QCOMPARE(f.sent.at(1).kind, Sent::Restore);
    QCOMPARE(f.sent.at(0).frame, f.sent.at(1).frame);
    QVERIFY(f.form.isVisible());
}

// All three ways of sending must use the current adapter, so each button has a row.
void TestForm::sendsWhereTheDeviceIsNow_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("set") << "bottonSure";
    QTest::newRow("reboot") << "rebootbotton";
    QTest::newRow("restore") << "restorebotton";
}

void TestForm::sendsWhereTheDeviceIsNow()
{
    // Signed in while the device answered on one adapter at 192.168.1.20; by the time the user sends,
    // it answers on another adapter. The frame leaves from there, with the device's own 64-byte name.
    QFETCH(QString, button);
    Fixture f;
    const MacAddress otherAdapter = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    // A marker of its own gives this handle a different owner, which is what the ownership checks
    // below compare.
    const CaptureHandle otherHandle(std::make_shared<int>(1), static_cast<CaptureLink*>(nullptr));
    // One byte more than the name field can take with a NUL, and one character more than the line
    // edit accepts.
    const QByteArray name64(64, 'n');
    int lookups = 0;
    // The answer overrides the handle and template given to deal(). A wrong MAC gets no answer, so
    // a dialog asking for another device would send nothing and fail the checks on the sent list.
    f.form.setDeviceLookup([&](const MacAddress& mac) -> std::optional<Form::DeviceNow> {
        ++lookups;
        if (mac != kDeviceMac)
            return std::nullopt;
        Form::DeviceNow device;
        device.frameTemplate = buildDiscoveryRequest(otherAdapter, ipToInt(QStringLiteral("192.168.7.10")));
        device.handle = otherHandle;
        device.address = Ipv4Address{{192, 168, 1, 20}};
        device.settings.ip = device.address;
        device.settings.netmask = Ipv4Address{{255, 255, 255, 0}};
        device.settings.gateway = Ipv4Address{{192, 168, 1, 1}};
        device.settings.nameBytes = name64;
        device.nameBytes = name64;
        return device;
    });
    cmd_sure row = exampleRow();
    row.device_name = QString::fromUtf8(name64);
    QVERIFY(f.showLoaded(row));
    // An edited address makes the settings differ from the ones reported by the lookup; otherwise
    // the set button would have nothing to send.
    f.edit("ipEdit")->setText(QStringLiteral("192.168.1.30"));
    QTest::mouseClick(f.button(qPrintable(button)), Qt::LeftButton);
    // One press asks exactly once, so the frame and the handle come from the same answer.
    QCOMPARE(lookups, 1);
    QCOMPARE(f.sent.size(), 1);
    QVERIFY(!f.sameHandle(f.sent.first().handle));
    QVERIFY(!otherHandle.owner_before(f.sent.first().handle) && !f.sent.first().handle.owner_before(otherHandle));
    const QByteArray& frame = f.sent.first().frame;
    QCOMPARE(frame.mid(wire::kEthSrc, 6), macBytes(otherAdapter));
    if (button == QLatin1String("bottonSure")) {
        // The name was not edited: all 64 bytes go back, none lost to a NUL.
        QCOMPARE(frame.mid(wire::kNewName, wire::kNewNameSize), name64);
        // 1E is 30, the last part of the address typed above.
        QCOMPARE(frame.mid(wire::kNewIp, 4), QByteArray::fromHex("C0A8011E"));
    }
}

// When the lookup reports the very settings the dialog holds, confirming emits nothingToSend and
// closes the dialog without a frame.
void TestForm::unchangedSendsNothing()
{
    Fixture f;
    QList<DeviceSettings> unchanged;
    QObject::connect(&f.form, &Form::nothingToSend, &f.form,
                     [&](const MacAddress&, const DeviceSettings& settings) { unchanged << settings; });
    f.form.setDeviceLookup([&](const MacAddress&) -> std::optional<Form::DeviceNow> {
        Form::DeviceNow device;
        device.frameTemplate = f.message.frame;
        device.handle = f.handle;
        // These four values repeat exampleRow(); if one of them differed, the first click would
        // send a frame.
        device.settings.ip = Ipv4Address{{192, 168, 1, 20}};
        device.settings.netmask = Ipv4Address{{255, 255, 255, 0}};
        device.settings.gateway = Ipv4Address{{192, 168, 1, 1}};
        device.settings.nameBytes = QByteArrayLiteral("AB");
        device.nameBytes = "AB";
        return device;
    });
    QVERIFY(f.showLoaded());
    QTest::mouseClick(f.button("bottonSure"), Qt::LeftButton);
    QVERIFY(f.sent.isEmpty());
    QCOMPARE(unchanged.size(), 1);
    QCOMPARE(unchanged.first().nameBytes, QByteArrayLiteral("AB"));
    QVERIFY(!f.form.isVisible());
    // A changed name is a change.
    QVERIFY(f.showLoaded());
    f.edit("name")->setText(QStringLiteral("ABC"));
    QTest::mouseClick(f.button("bottonSure"), Qt::LeftButton);
    QCOMPARE(f.sent.size(), 1);
    // Still one: the second confirmation went out as a frame and did not also report that nothing
    // had changed.
    QCOMPARE(unchanged.size(), 1);
}

// A lookup without an answer means that the device is gone. None of the buttons may then fall back
// on the older handle and template from deal().
void TestForm::goneDeviceIsRefused()
{
    Fixture f;
    f.form.setDeviceLookup([](const MacAddress&) { return std::optional<Form::DeviceNow>(); });
    QVERIFY(f.showLoaded());
    ModalAnswerer answerer;
    for (const char* name : {"bottonSure", "rebootbotton", "restorebotton"})
        QTest::mouseClick(f.button(name), Qt::LeftButton);
    QVERIFY(f.sent.isEmpty());
    // One warning per button, and the dialog stays open through all of them.
    QCOMPARE(answerer.count(), 3);
    QCOMPARE(answerer.boxes().first().text,
             QStringLiteral("This device is not answering; it cannot be configured now."));
    QVERIFY(f.form.isVisible());
}

// Crosses four bad MACs with the three buttons, giving twelve rows: no text at all, one octet too
// few, one too many, and one that is not hexadecimal.
void TestForm::unusableMac_data()
{
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("button");

    const QStringList macs = {QString(), QStringLiteral("00:1A:2B:3C:4D"), QStringLiteral("00:1A:2B:3C:4D:5E:6F"),
                              QStringLiteral("00:1A:2B:3C:4D:ZZ")};
    const QStringList buttons = {QStringLiteral("bottonSure"), QStringLiteral("rebootbotton"),
                                 QStringLiteral("restorebotton")};
    for (const QString& mac : macs) {
        for (const QString& button : buttons) {
            // The empty MAC gets a word of its own, so that the row can be recognised in the test
            // output.
            const QString tag = (mac.isEmpty() ? QStringLiteral("empty") : mac) + QStringLiteral(", ") + button;
            QTest::newRow(qPrintable(tag)) << mac << button;
        }
    }
}

void TestForm::unusableMac()
{
    QFETCH(QString, mac);
    QFETCH(QString, button);

    cmd_sure row = exampleRow();
    row.mac = mac;
    Fixture f;
    QVERIFY(f.showLoaded(row));
    auto* pressed = f.form.findChild<QPushButton*>(button);
    QVERIFY(pressed);
    ModalAnswerer answerer;
    QTest::mouseClick(pressed, Qt::LeftButton);
    QVERIFY(f.sent.isEmpty());
    // Unlike a device that no longer answers, a MAC that cannot be parsed makes the buttons do
    // nothing, without a message.
    QCOMPARE(answerer.count(), 0);
    QVERIFY(f.form.isVisible());
}

void TestForm::returnConfirms()
{
    Fixture f;
    QVERIFY(f.showLoaded());
    // Shortcuts are only matched in the active window, and being exposed is not enough for that.
    f.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    // The key goes to the name field, the place where a user would press it, and must still reach
    // the confirm button.
    QTest::keyClick(f.edit("name"), Qt::Key_Return);
    // A shortcut clicks its button through a short animation.
    QTRY_COMPARE(f.sent.size(), 1);
    QCOMPARE(f.sent.constFirst().kind, Sent::Config);
    QVERIFY(!f.form.isVisible());
}

// Three ways to leave without sending.
void TestForm::closing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("cancel button") << QStringLiteral("cancel");
    QTest::newRow("Esc") << QStringLiteral("esc");
    QTest::newRow("title-bar close") << QStringLiteral("close");
}

void TestForm::closing()
{
    QFETCH(QString, how);

    Fixture f;
    QVERIFY(f.showLoaded());
    f.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    if (how == QLatin1String("cancel"))
        QTest::mouseClick(f.button("bottonCancel"), Qt::LeftButton);
    else if (how == QLatin1String("esc"))
        QTest::keyClick(f.edit("ipEdit"), Qt::Key_Escape);
    else
        QVERIFY(f.form.close());
    // Esc works through the cancel button's shortcut, so the dialog may close a little after the
    // key press; the other two ways pass at the first look.
    QTRY_VERIFY(!f.form.isVisible());
    QVERIFY(f.sent.isEmpty());

    // The same dialog serves the next device.
    QVERIFY(f.showLoaded());
    // A dismissal must not leave state behind that blocks or doubles a later confirmation: exactly
    // one frame is expected.
    QTest::mouseClick(f.button("bottonSure"), Qt::LeftButton);
    QCOMPARE(f.sent.size(), 1);
}

// These settings are all well formed, so validation() would let them through; what is tested is
// whether they look like making the device unreachable. Both answers to the question are covered.
void TestForm::cutOffQuestion_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("netmask");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QString>("problem"); // a part of the question's text; empty: no question
    QTest::addColumn<bool>("sendAnyway");

    const QString mask = QStringLiteral("255.255.255.0");
    const QString gw = QStringLiteral("192.168.1.1");
    QTest::newRow("sound settings") << "192.168.1.30" << mask << gw << QString() << false;
    QTest::newRow("address of another live device, go back")
        << "192.168.1.77" << mask << gw << "192.168.1.77 is already the address of 02:00:00:00:77:01" << false;
    QTest::newRow("address of another live device, send anyway")
        << "192.168.1.77" << mask << gw << "192.168.1.77 is already the address of 02:00:00:00:77:01" << true;
    // The device's present address is in use, but by the device itself, so it must not count as a
    // conflict.
    QTest::newRow("own address is no clash") << "192.168.1.20" << mask << gw << QString() << false;
    QTest::newRow("gateway is the address") << "192.168.1.30" << mask << "192.168.1.30"
                                            << "The gateway 192.168.1.30 is the device's own new address" << false;
    QTest::newRow("netmask 0.0.0.0") << "192.168.1.30"
                                     << "0.0.0.0" << gw << "The netmask 0.0.0.0 puts every address" << false;
    QTest::newRow("this computer's address")
        << "192.168.1.10" << mask << gw << "192.168.1.10 is this computer's own address" << false;
    // With a /24 netmask the last octet is the host part. All zero bits name the network, and all
    // one bits, 255 in the next row, the broadcast address.
    QTest::newRow("network address") << "192.168.1.0" << mask << gw
                                     << "192.168.1.0 is the network address of the subnet 192.168.1.0/24" << false;
    QTest::newRow("broadcast address") << "192.168.1.255" << mask << gw
                                       << "192.168.1.255 is the broadcast address of the subnet 192.168.1.0/24" << true;
    QTest::newRow("/31 has no broadcast") << "192.168.1.1"
                                          << "255.255.255.254"
                                          << "192.168.1.0" << QString() << false;
    QTest::newRow("gateway outside") << "192.168.1.30" << mask << "10.0.0.1"
                                     << "The gateway 10.0.0.1 is outside the subnet 192.168.1.0/24" << false;
    QTest::newRow("no gateway") << "192.168.1.30" << mask << "0.0.0.0" << QString() << false;
    QTest::newRow("netmask not contiguous") << "192.168.1.30"
                                            << "255.0.255.0"
                                            << "192.0.1.1"
                                            << "The netmask 255.0.255.0 is not contiguous" << false;
}

void TestForm::cutOffQuestion()
{
    QFETCH(QString, ip);
    QFETCH(QString, netmask);
    QFETCH(QString, gateway);
    QFETCH(QString, problem);
    QFETCH(bool, sendAnyway);

    Fixture f;
    // Another live device answers with 192.168.1.77; the device in the dialog with its own 192.168.1.20.
    f.form.setAddressUsers([](const Ipv4Address& address, const MacAddress& self) {
        QStringList users;
        if (address == Ipv4Address{192, 168, 1, 77})
            users << QStringLiteral("02:00:00:00:77:01");
        // The device is left out only when the dialog passes its MAC as self. If it passed another
        // one, the row with the own address would raise a question and fail.
        if (address == Ipv4Address{192, 168, 1, 20} && self != kDeviceMac)
            users << QStringLiteral("00:1A:2B:3C:4D:5E");
        return users;
    });
    QVERIFY(f.showLoaded());
    f.edit("ipEdit")->setText(ip);
    f.edit("NetMaskEdit")->setText(netmask);
    f.edit("GateWayEdit")->setText(gateway);

    ModalAnswerer answerer(sendAnyway ? QMessageBox::Yes : QMessageBox::No);
    QTest::mouseClick(f.button("bottonSure"), Qt::LeftButton);
    if (problem.isEmpty()) {
        QCOMPARE(answerer.count(), 0);
        QCOMPARE(f.sent.size(), 1);
        return;
    }
    QCOMPARE(answerer.count(), 1);
    const ModalAnswerer::Box& box = answerer.boxes().constFirst();
    QCOMPARE(box.title, QStringLiteral("Check the new settings"));
    // Only a part is compared, as the question holds more text around the problem.
    QVERIFY2(box.text.contains(problem), qPrintable(box.text));
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No));
    // Nothing goes out before the answer, and going back keeps the dialog as it was.
    QCOMPARE(f.sent.size(), sendAnyway ? 1 : 0);
    // Yes sends and closes; No does neither, and the typed address is still there to be corrected.
    QCOMPARE(f.form.isVisible(), !sendAnyway);
    QCOMPARE(f.edit("ipEdit")->text(), ip);
}

void TestForm::deviceTextsShownSafely()
{
    // A version with its NUL padding and a model with a bidirectional override and an escape.
    Fixture f;
    cmd_sure row = exampleRow();
    // The length of 10 is needed, since without it the text would end at the first NUL: four
    // characters, three NULs, then a blank and "b7".
    row.version = QString::fromLatin1("V1.2\0\0\0 b7", 10);
    row.model_number = QStringLiteral("AB\u202Emodel\x1b[2J");
    QVERIFY(f.showLoaded(row));
    // The NULs vanish without a substitute, while the blank after them stays.
    QCOMPARE(f.edit("versionEdit")->text(), QStringLiteral("V1.2 b7"));
    // The override U+202E would reverse the text after it and becomes the replacement character.
    // The escape 0x1B becomes its visible symbol U+241B, so the "[2J" behind it is plain text.
    QCOMPARE(f.edit("device_type")->text(), QStringLiteral("AB\uFFFDmodel\u241B[2J"));
    // The MAC the commands are addressed with is taken as it came.
    QCOMPARE(f.edit("MACEdit")->text(), row.mac);
}

// Creates the QApplication that the widgets need and runs the tests. The include of the moc output
// has to follow in this file, because the Q_OBJECT class is defined here and not in a header.
QTEST_MAIN(TestForm)
#include "test_form.moc"
