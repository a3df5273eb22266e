// SPDX-License-Identifier: GPL-3.0-or-later
#include "guisupport.h"
#include "password.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodQueryEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

namespace {

// The box checks compare these strings exactly, so the missing space after the comma in the text
// counts too.
const QString kWrongTitle = QStringLiteral("warning");
const QString kWrongText = QStringLiteral("Your username or password is wrong,please try again!");
const QString kPromptTitle = QStringLiteral("Prompt");
const QString kPromptText = QStringLiteral("Please enter the username first");

// Non-owning pointers into one dialog, valid only while that dialog lives. They start null, and
// complete() is how a test makes sure all four widgets were found before it dereferences one.
struct SignInParts {
    QLineEdit* name = nullptr;
    QLineEdit* pass = nullptr;
    QPushButton* login = nullptr;
    QPushButton* cancel = nullptr;
    bool complete() const { return name && pass && login && cancel; }
};

// Finds the widgets by object name, so the names given here have to match those the dialog sets on
// its children.
SignInParts partsOf(const password& dialog)
{
    SignInParts p;
    p.name = namedChild<QLineEdit>(&dialog, "NameEdit");
    p.pass = namedChild<QLineEdit>(&dialog, "passWordEdit");
    p.login = namedChild<QPushButton>(&dialog, "login");
    p.cancel = namedChild<QPushButton>(&dialog, "cancel");
    return p;
}

} // namespace

// Drives the sign-in dialog through its own widgets with real clicks and keys, and judges it by
// the password_right signal, the message boxes that appear and what is left in the fields. Qt Test
// calls initTestCase once before the rest, and runs a slot with a matching _data slot once for
// each row of that table. Every test that needs a dialog builds a fresh one, so only the installed
// translator carries over from one test to the next.
class TestPassword : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void geometry_data();
    void geometry();
    void paintedDialogTakesGeometry();
    void construction();
    void inputMethodsOff_data();
    void inputMethodsOff();
    void signIn_data();
    void signIn();
    void warningClearsAfterDismissal();
    void lastCredentialsWin();
    void returnRunsCheck_data();
    void returnRunsCheck();
    void closeWithoutSignal_data();
    void closeWithoutSignal();

private:
    // The application keeps a pointer to an installed translator without owning it, so this is a
    // member and outlives every test, not a local of initTestCase.
    QTranslator translator;
};

void TestPassword::initTestCase()
{
    // Runs before any dialog is built, so texts translated in a constructor already come from this
    // catalogue.
    QVERIFY(translator.load(QStringLiteral(":/english.qm")));
    QVERIFY(QCoreApplication::installTranslator(&translator));
}

// The last four rows stand on either side of two width limits. With the height fixed at 1000,
// going from width 1500 to 1501 shrinks the dialog from 450x441 to 387x375 while its position
// stays at (529, 313). With the height at 1400, going from 2500 to 2501 changes no rectangle and
// only turns the margins on.
void TestPassword::geometry_data()
{
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QRect>("dialog");
    QTest::addColumn<QRect>("picture");
    QTest::addColumn<bool>("wideMargins");

    QTest::newRow("1920x1040") << QSize(1920, 1040) << QRect(677, 325, 496, 390) << QRect(215, 62, 82, 108) << false;
    QTest::newRow("1366x728") << QSize(1366, 728) << QRect(482, 228, 409, 321) << QRect(177, 51, 68, 89) << false;
    QTest::newRow("2560x1400") << QSize(2560, 1400) << QRect(903, 438, 662, 525) << QRect(287, 82, 110, 145) << true;
    QTest::newRow("1500 narrow rule") << QSize(1500, 1000) << QRect(529, 313, 450, 441) << QRect(195, 56, 75, 122)
                                      << false;
    QTest::newRow("1501 wide rule") << QSize(1501, 1000) << QRect(529, 313, 387, 375) << QRect(168, 48, 64, 104)
                                    << false;
    QTest::newRow("2500 no margins") << QSize(2500, 1400) << QRect(882, 438, 646, 525) << QRect(280, 80, 107, 145)
                                     << false;
    QTest::newRow("2501 margins") << QSize(2501, 1400) << QRect(882, 438, 646, 525) << QRect(280, 80, 107, 145) << true;
}

void TestPassword::geometry()
{
    QFETCH(QSize, available);
    QFETCH(QRect, dialog);
    QFETCH(QRect, picture);
    QFETCH(bool, wideMargins);

    const SignInGeometry g = signInGeometry(available);
    QCOMPARE(g.dialog, dialog);
    QCOMPARE(g.picture, picture);
    QCOMPARE(g.wideMargins, wideMargins);
    // The picture rectangle must also follow from the dialog's size alone, and it is in dialog
    // coordinates: for 1920x1040 it starts at (215, 62) inside a 496x390 dialog.
    QCOMPARE(signInPictureRect(dialog.size()), picture);
}

void TestPassword::paintedDialogTakesGeometry()
{
    // The expected geometry is computed from the screen the test runs on, as no fixed numbers
    // would hold for all screens.
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
    const SignInGeometry expected = signInGeometry(available);

    password dialog;
    // Puts the dialog at a size and place of the test's choosing first, so that reaching the
    // expected geometry after show() is the dialog's own doing.
    dialog.resize(625, 446);
    dialog.move(0, 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Retries instead of comparing once, because the geometry may still change after the window is
    // first exposed.
    QTRY_COMPARE(dialog.geometry(), expected.dialog);

    auto* inner = namedChild<QLayout>(&dialog, "verticalLayout_2");
    QVERIFY(inner);
    const int margin = expected.wideMargins ? 12 : 0;
    QCOMPARE(inner->contentsMargins(), QMargins(margin, margin, margin, margin));

    // The picture is the only thing drawn above the first label: every pixel there that differs
    // from the plain background lies inside the computed picture rectangle, and there are some.
    auto* label = namedChild<QLabel>(&dialog, "label");
    QVERIFY(label);
    // Mapped to dialog coordinates, since the label's own position is relative to its direct
    // parent, while the picture rectangle and the grabbed image start at the dialog's corner.
    const int labelTop = label->mapTo(&dialog, QPoint(0, 0)).y();
    const QImage image = dialog.grab().toImage();
    const QRect picture = expected.picture;
    // QRect::bottom() is the last row inside the rectangle, top + height - 1: a picture at y 62
    // with height 108 ends at row 169. The strict comparison therefore puts the whole picture
    // within the rows scanned below.
    QVERIFY2(picture.bottom() < labelTop, "the picture must lie above the fields at this screen size");
    // Samples the background near the corner, which relies on that pixel being plain and outside
    // the picture.
    const QRgb background = image.pixel(1, 1);
    int drawn = 0;
    for (int y = 0; y < labelTop; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == background)
                continue;
            QVERIFY2(picture.contains(x, y), qPrintable(QStringLiteral("pixel (%1, %2) drawn").arg(x).arg(y)));
            ++drawn;
        }
    }
    // Without this, a dialog that draws no picture at all would pass the loop above.
    QVERIFY(drawn > 0);
}

void TestPassword::construction()
{
    // The parent on the stack owns the dialog, so the dialog is deleted even when a failed check
    // returns early from the test.
    QWidget parent;
    auto* dialog = new password(&parent);
    const SignInParts p = partsOf(*dialog);
    QVERIFY(p.complete());

    QVERIFY(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->objectName(), QStringLiteral("password"));
    QCOMPARE(p.pass->echoMode(), QLineEdit::Password);
    // Shortcut and text are checked together on the finished dialog because
    // QAbstractButton::setText() replaces or clears a shortcut set earlier; setting the text last
    // would lose Return or Escape.
    QCOMPARE(p.login->shortcut(), QKeySequence(Qt::Key_Return));
    QCOMPARE(p.cancel->shortcut(), QKeySequence(Qt::Key_Escape));
    QCOMPARE(p.login->text(), QStringLiteral("Sign in"));
    QCOMPARE(p.cancel->text(), QStringLiteral("Cancel"));
    QCOMPARE(p.login->focusPolicy(), Qt::ClickFocus);

    dialog->show();
    // Waits for an active window, not just an exposed one, because QApplication::focusWidget()
    // reports a widget only in the active window.
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QCOMPARE(QApplication::focusWidget(), p.name);

    // Typed password characters are masked on screen.
    QTest::keyClicks(p.pass, QStringLiteral("s3cret"));
    // text() returns the real characters whatever the echo mode; only displayText() shows what is
    // drawn.
    QCOMPARE(p.pass->text(), QStringLiteral("s3cret"));
    QVERIFY(!p.pass->displayText().contains(QStringLiteral("s3cret")));
}

void TestPassword::inputMethodsOff_data()
{
    QTest::addColumn<QString>("edit");
    QTest::newRow("user name") << QStringLiteral("NameEdit");
    QTest::newRow("password") << QStringLiteral("passWordEdit");
}

void TestPassword::inputMethodsOff()
{
    QFETCH(QString, edit);
    password dialog;
    auto* field = dialog.findChild<QLineEdit*>(edit);
    QVERIFY(field);
    QVERIFY(!field->testAttribute(Qt::WA_InputMethodEnabled));
    // The platform asks this before it lets an input method editor talk to the field.
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(field, &query);
    // sendEvent() delivers at once, so the field's answer is already in the query object here.
    QVERIFY(!query.value(Qt::ImEnabled).toBool());
}

// Matching is exact: case, a trailing blank and an inner blank each make a row fail. The two
// refusals leave different traces: a wrong pair clears both fields, while the prompt for a missing
// user name keeps the typed password.
void TestPassword::signIn_data()
{
    // False leaves setCredentials() uncalled, so the row runs against the dialog's initial state.
    QTest::addColumn<bool>("setExpected");
    QTest::addColumn<QString>("expectedUser");
    QTest::addColumn<QString>("expectedPass");
    QTest::addColumn<QString>("typedUser");
    QTest::addColumn<QString>("typedPass");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("boxTitle");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<QString>("userAfter");
    QTest::addColumn<QString>("passAfter");

    const QString admin = QStringLiteral("admin");
    const QString secret = QStringLiteral("pa55 word");
    // Stands for both "no box" and "empty field"; a null QString compares equal to an empty one.
    const QString none;
    // A dialog that closes keeps nothing that was typed into it.
    QTest::newRow("match") << true << admin << secret << admin << secret << true << none << none << none << none;
    QTest::newRow("non-ASCII match") << true << QStringLiteral("管理员") << QStringLiteral("密码1")
                                     << QStringLiteral("管理员") << QStringLiteral("密码1") << true << none << none
                                     << none << none;
    QTest::newRow("wrong password") << true << admin << secret << admin << QStringLiteral("pa55word") << false
                                    << kWrongTitle << kWrongText << none << none;
    QTest::newRow("password case differs") << true << admin << secret << admin << QStringLiteral("PA55 WORD") << false
                                           << kWrongTitle << kWrongText << none << none;
    QTest::newRow("user case differs") << true << admin << secret << QStringLiteral("Admin") << secret << false
                                       << kWrongTitle << kWrongText << none << none;
    QTest::newRow("user with trailing blank") << true << admin << secret << QStringLiteral("admin ") << secret << false
                                              << kWrongTitle << kWrongText << none << none;
    QTest::newRow("empty user name") << true << admin << secret << none << secret << false << kPromptTitle
                                     << kPromptText << none << secret;
    QTest::newRow("empty expected, empty typed")
        << false << none << none << none << none << true << none << none << none << none;
    QTest::newRow("empty expected, name typed")
        << false << none << none << admin << none << false << kWrongTitle << kWrongText << none << none;
    QTest::newRow("empty expected, password typed")
        << false << none << none << none << secret << false << kPromptTitle << kPromptText << none << secret;
}

void TestPassword::signIn()
{
    QFETCH(bool, setExpected);
    QFETCH(QString, expectedUser);
    QFETCH(QString, expectedPass);
    QFETCH(QString, typedUser);
    QFETCH(QString, typedPass);
    QFETCH(bool, accepted);
    QFETCH(QString, boxTitle);
    QFETCH(QString, boxText);
    QFETCH(QString, userAfter);
    QFETCH(QString, passAfter);

    QWidget parent;
    auto* dialog = new password(&parent);
    if (setExpected)
        dialog->setCredentials(expectedUser, expectedPass);
    const SignInParts p = partsOf(*dialog);
    QVERIFY(p.complete());
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    p.name->setText(typedUser);
    p.pass->setText(typedPass);

    // Gets one entry per emission, so comparing it with a list of a single false proves two
    // things: the signal came exactly once, and the dialog was already hidden by then.
    QList<bool> visibleAtSignal;
    connect(dialog, &password::password_right, this, [&] { visibleAtSignal.append(dialog->isVisible()); });
    // Must exist before the click: the box opens and is answered inside mouseClick(), which is why
    // the count can be checked straight afterwards.
    ModalAnswerer answerer;
    QTest::mouseClick(p.login, Qt::LeftButton);

    if (accepted) {
        QCOMPARE(visibleAtSignal, QList<bool>{false});
        QCOMPARE(answerer.count(), 0);
        QVERIFY(!dialog->isVisible());
    } else {
        QVERIFY(visibleAtSignal.isEmpty());
        QCOMPARE(answerer.count(), 1);
        const ModalAnswerer::Box& box = answerer.boxes().constFirst();
        QCOMPARE(box.title, boxTitle);
        QCOMPARE(box.text, boxText);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Yes));
        QCOMPARE(box.parent.data(), static_cast<QWidget*>(dialog));
        QVERIFY(dialog->isVisible());
    }
    QCOMPARE(p.name->text(), userAfter);
    QCOMPARE(p.pass->text(), passAfter);
}

// Checks the order of events around the warning: the typed values are still there while the box is
// open, and are cleared only after it is dismissed.
void TestPassword::warningClearsAfterDismissal()
{
    QWidget parent;
    auto* dialog = new password(&parent);
    dialog->setCredentials(QStringLiteral("admin"), QStringLiteral("right"));
    const SignInParts p = partsOf(*dialog);
    QVERIFY(p.complete());
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    p.name->setText(QStringLiteral("admin"));
    p.pass->setText(QStringLiteral("wrong"));
    // Moves the focus off the user name first, so finding it there at the end shows that the
    // dialog put it back.
    p.login->setFocus();

    QString userWhileOpen;
    QString passWhileOpen;
    ModalAnswerer answerer;
    answerer.setInspector([&](QMessageBox*) {
        userWhileOpen = p.name->text();
        passWhileOpen = p.pass->text();
    });
    QTest::mouseClick(p.login, Qt::LeftButton);

    QCOMPARE(answerer.count(), 1);
    QCOMPARE(userWhileOpen, QStringLiteral("admin"));
    QCOMPARE(passWhileOpen, QStringLiteral("wrong"));
    QVERIFY(p.name->text().isEmpty());
    QVERIFY(p.pass->text().isEmpty());
    // QWidget::focusWidget() gives the dialog's own focus child, so this holds even if the window
    // is not active.
    QCOMPARE(dialog->focusWidget(), p.name);
}

// A second setCredentials() replaces the first pair and does not add to it. The refused attempt
// leaves the dialog open, so the same dialog takes the second one.
void TestPassword::lastCredentialsWin()
{
    QWidget parent;
    auto* dialog = new password(&parent);
    dialog->setCredentials(QStringLiteral("first"), QStringLiteral("one"));
    dialog->setCredentials(QStringLiteral("second"), QStringLiteral("two"));
    const SignInParts p = partsOf(*dialog);
    QVERIFY(p.complete());
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QSignalSpy signedIn(dialog, &password::password_right);

    ModalAnswerer answerer;
    p.name->setText(QStringLiteral("first"));
    p.pass->setText(QStringLiteral("one"));
    QTest::mouseClick(p.login, Qt::LeftButton);
    QCOMPARE(signedIn.count(), 0);
    QCOMPARE(answerer.count(), 1);

    p.name->setText(QStringLiteral("second"));
    p.pass->setText(QStringLiteral("two"));
    QTest::mouseClick(p.login, Qt::LeftButton);
    QCOMPARE(signedIn.count(), 1);
}

// In each row signIns and boxes add up to 1, which is the total the test waits for before it looks
// at either count.
void TestPassword::returnRunsCheck_data()
{
    QTest::addColumn<QString>("focusEdit");
    QTest::addColumn<QString>("typedPass");
    QTest::addColumn<int>("signIns");
    QTest::addColumn<int>("boxes");
    QTest::newRow("right, in the user name") << QStringLiteral("NameEdit") << QStringLiteral("key") << 1 << 0;
    QTest::newRow("right, in the password") << QStringLiteral("passWordEdit") << QStringLiteral("key") << 1 << 0;
    QTest::newRow("wrong, in the password") << QStringLiteral("passWordEdit") << QStringLiteral("nokey") << 0 << 1;
}

void TestPassword::returnRunsCheck()
{
    QFETCH(QString, focusEdit);
    QFETCH(QString, typedPass);
    QFETCH(int, signIns);
    QFETCH(int, boxes);

    QWidget parent;
    auto* dialog = new password(&parent);
    dialog->setCredentials(QStringLiteral("user"), QStringLiteral("key"));
    const SignInParts p = partsOf(*dialog);
    QVERIFY(p.complete());
    dialog->show();
    // The buttons' shortcuts act only in the active window, so exposure alone would not be enough
    // for the Return key.
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QTest::keyClicks(p.name, QStringLiteral("user"));
    QTest::keyClicks(p.pass, typedPass);
    auto* target = dialog->findChild<QLineEdit*>(focusEdit);
    QVERIFY(target);
    target->setFocus();

    QSignalSpy signedIn(dialog, &password::password_right);
    ModalAnswerer answerer;
    QTest::keyClick(target, Qt::Key_Return);
    // A shortcut clicks its button through a short animation, so the check runs a moment later.
    QTRY_COMPARE(signedIn.count() + answerer.count(), 1);
    QCOMPARE(signedIn.count(), signIns);
    QCOMPARE(answerer.count(), boxes);
    // The dialog closes on success and stays open after a refusal: signIns 1 expects it hidden, 0
    // expects it visible.
    QCOMPARE(dialog->isVisible(), signIns == 0);
}

void TestPassword::closeWithoutSignal_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<bool>("deleteOnClose");
    QTest::newRow("Esc") << true << false;
    QTest::newRow("cancel button") << false << false;
    QTest::newRow("Esc, as the flow opens it") << true << true;
    QTest::newRow("cancel button, as the flow opens it") << false << true;
}

void TestPassword::closeWithoutSignal()
{
    QFETCH(bool, byKey);
    QFETCH(bool, deleteOnClose);

    QWidget parent;
    // QPointer turns null when the dialog is deleted, which lets the test tell closed from
    // destroyed.
    QPointer<password> dialog = new password(&parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose, deleteOnClose);
    dialog->setCredentials(QStringLiteral("user"), QStringLiteral("key"));
    const SignInParts p = partsOf(*dialog);
    QVERIFY(p.complete());
    dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    // Right credentials typed: closing must still not sign in.
    QTest::keyClicks(p.name, QStringLiteral("user"));
    QTest::keyClicks(p.pass, QStringLiteral("key"));

    QSignalSpy signedIn(dialog.data(), &password::password_right);
    // What the fields hold at the moment the dialog reports itself closed.
    QString nameAtClose = QStringLiteral("unset");
    // The "unset" start value makes the comparison with an empty string fail if finished is never
    // emitted, instead of passing as a cleared field.
    QString passAtClose = QStringLiteral("unset");
    // The fields are read inside this handler because the dialog still exists while it emits
    // finished. With deleteOnClose the pointers in p may dangle later, so they must not be used
    // after the close.
    connect(dialog.data(), &QDialog::finished, this, [&] {
        nameAtClose = p.name->text();
        passAtClose = p.pass->text();
    });
    ModalAnswerer answerer;
    if (byKey)
        QTest::keyClick(p.pass, Qt::Key_Escape);
    else
        QTest::mouseClick(p.cancel, Qt::LeftButton);
    // isNull() comes first so that a dialog already deleted is never dereferenced.
    QTRY_VERIFY(dialog.isNull() || !dialog->isVisible());
    QCOMPARE(signedIn.count(), 0);
    QCOMPARE(answerer.count(), 0);
    // Nothing typed stays in the fields.
    QCOMPARE(nameAtClose, QString());
    QCOMPARE(passAtClose, QString());
    if (deleteOnClose) {
        // The flow's dialogs go once they are closed.
        QTRY_VERIFY(dialog.isNull());
    } else {
        // Closed, not destroyed: the dialog stays a child of its parent.
        QCOMPARE(parent.findChild<password*>(), dialog.data());
    }
}

// Creates the QApplication before the test object, so the translator member is destroyed while the
// application still exists.
QTEST_MAIN(TestPassword)
#include "test_password.moc"
