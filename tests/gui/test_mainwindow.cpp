// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as built from its form: widgets and their settings, the catalogue texts, the
// popup-menu rule, and a start and close of the real program.
#include "form.h"
#include "guisupport.h"
#include "listdata.h"
#include "mainwindow.h"
#include "startup.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include <csignal>
#include <cstring>

// Builds the main window from its form in one test after another and compares its widgets, texts,
// geometry and reactions with fixed expectations, and also runs the built programs as child
// processes. The window tests make their own MainWindow on the stack and share only the
// application object, its catalogue and the process's signal handlers. Qt Test runs the slots in
// the order they are declared, after initTestCase. Two orders matter: main runs
// TestWithoutCatalogue before this class installs the catalogue, and the termination test stays
// last because it ends the event loop and uses up the signal handlers.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    // The catalogue goes onto the application, not onto a window, so it holds for the windows
    // built after this point. Tests of the source texts have to be finished by then.
    void initTestCase() { installEnglishCatalogue(*QCoreApplication::instance()); }

    // Widgets are looked up by object name and type, so odd spellings such as "firstBotton" have
    // to match the form exactly. Renaming a widget there means renaming it here.
    void titleHeadersAndTexts()
    {
        MainWindow window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Quillscope-2.7"));
        auto* table = window.findChild<QTableWidget*>("tableWidget");
        QVERIFY(table);
        QCOMPARE(table->columnCount(), 8);
        QStringList headers;
        // Collected into one list so that a single comparison checks the texts and their order
        // together.
        for (int c = 0; c < table->columnCount(); ++c)
            headers << table->horizontalHeaderItem(c)->text();
        QCOMPARE(headers, QStringList({"Index", "Device_name", "Model_number", "Version", "IP Address", "Netmask",
                                       "Gateway", "MAC"}));
        QVERIFY(table->verticalHeader()->isHidden());
        QVERIFY(table->alternatingRowColors());
        QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(table->horizontalHeader()->isSortIndicatorShown());
        QCOMPARE(table->horizontalHeader()->sortIndicatorSection(), 0);
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(3), QHeaderView::ResizeToContents);
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(7), QHeaderView::Stretch);

        QCOMPARE(window.findChild<QPushButton*>("firstBotton")->text(), QStringLiteral("first page"));
        QCOMPARE(window.findChild<QPushButton*>("upBotton")->text(), QStringLiteral("previous page"));
        QCOMPARE(window.findChild<QPushButton*>("nextBotton")->text(), QStringLiteral("next page"));
        QCOMPARE(window.findChild<QPushButton*>("endBotton")->text(), QStringLiteral("last page"));
        QCOMPARE(window.findChild<QPushButton*>("loadBotton")->text(), QStringLiteral("load"));
        QCOMPARE(window.findChild<QPushButton*>("reserveBotton")->text(), QStringLiteral("save"));
        QCOMPARE(window.findChild<QPushButton*>("clearLoadBotton")->text(), QStringLiteral("clearload"));
        QCOMPARE(window.findChild<QLabel*>("label_3")->text(), QStringLiteral(" ItemsPerPage"));
        // With no devices in the table the count is still one page, not zero.
        QCOMPARE(window.findChild<QLabel*>("label")->text(), QStringLiteral("page 1 of 1"));

        auto* box = window.findChild<QComboBox*>("comboBox");
        QCOMPARE(box->count(), 16);
        QCOMPARE(box->itemText(0), QStringLiteral("30"));
        QCOMPARE(box->itemText(1), QStringLiteral("32"));
        // The preset is 60 although the list starts at 30. The box is editable, so this reads the
        // text in its edit field.
        QCOMPARE(box->currentText(), QStringLiteral("60"));
        QCOMPARE(box->maxVisibleItems(), 6);
        QVERIFY(box->isEditable());
    }

    // Qt Test pairs this table with formSettings by name and runs that test once per row. Equal
    // values in minimum and maximum fix a dimension: upBotton may be 50 to 100000 wide but is held
    // to a height of 31.
    void formSettings_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("maximum");
        QTest::addColumn<QString>("styleSheet");
        QTest::newRow("firstBotton") << "firstBotton" << QSize(50, 31) << QSize(82, 31) << "font: 8pt \"Arial\";";
        QTest::newRow("upBotton") << "upBotton" << QSize(50, 31) << QSize(100000, 31) << "font: 8pt \"Arial\";";
        QTest::newRow("label") << "label" << QSize(130, 31) << QSize(160, 31) << "font: 8pt \"Arial\";";
        // Style sheets are compared as exact strings, so the newline at the end counts here and
        // for label_3.
        QTest::newRow("nextBotton") << "nextBotton" << QSize(50, 31) << QSize(90, 31) << "font: 8pt \"Arial\";\n";
        QTest::newRow("endBotton") << "endBotton" << QSize(50, 31) << QSize(80, 31) << "font: 8pt \"Arial\";";
        QTest::newRow("label_3") << "label_3" << QSize(70, 31) << QSize(120, 31) << "font: 8pt \"Arial\";\n";
        QTest::newRow("comboBox") << "comboBox" << QSize(52, 28) << QSize(52, 28) << "font: 8pt \"Arial\";";
        QTest::newRow("toolButton_2") << "toolButton_2" << QSize(33, 33) << QSize(33, 33) << "";
        QTest::newRow("stop_startBotton") << "stop_startBotton" << QSize(33, 33) << QSize(33, 33) << "";
        QTest::newRow("loadBotton") << "loadBotton" << QSize(40, 31) << QSize(50, 31) << "font: 8pt \"Arial\";";
        QTest::newRow("clearLoadBotton") << "clearLoadBotton" << QSize(45, 31) << QSize(78, 31) << "";
        QTest::newRow("reserveBotton") << "reserveBotton" << QSize(40, 31) << QSize(50, 31) << "font: 8pt \"Arial\";";
    }
    void formSettings()
    {
        // Only the name is fetched into a variable. QTEST reads the other columns itself, by the
        // names given to addColumn, and compares them with the widget's values.
        QFETCH(QString, name);
        MainWindow window;
        auto* widget = window.findChild<QWidget*>(name);
        QVERIFY2(widget, qPrintable(name));
        QTEST(widget->minimumSize(), "minimum");
        QTEST(widget->maximumSize(), "maximum");
        QTEST(widget->styleSheet(), "styleSheet");
        // The two tool buttons are left out of the font check. clearLoadBotton is not: its own
        // style sheet is empty, yet it must still come out as Arial 8 pt, so its font has to be
        // set by other means.
        if (name != "toolButton_2" && name != "stop_startBotton") {
            QCOMPARE(widget->font().family(), QStringLiteral("Arial"));
            QCOMPARE(widget->font().pointSize(), 8);
        }
    }

    void runButtonsAndShortcut()
    {
        MainWindow window;
        auto* runButton = window.findChild<QToolButton*>("stop_startBotton");
        QVERIFY(runButton->autoRepeat());
        // With auto-repeat on, a button held down clicks again after these 300 ms.
        QCOMPARE(runButton->autoRepeatDelay(), 300);
        // The button keeps no checked state of its own, so code cannot read running or stopped
        // from isChecked().
        QVERIFY(!runButton->isCheckable());
        QVERIFY(runButton->autoRaise());
        QCOMPARE(runButton->iconSize(), QSize(32, 32));
        QVERIFY(!runButton->icon().isNull());
        auto* refresh = window.findChild<QToolButton*>("toolButton_2");
        QVERIFY(!refresh->icon().isNull());
        QCOMPARE(window.findChild<QPushButton*>("reserveBotton")->shortcut(), QKeySequence("Ctrl+S"));
    }

    // The expected sizes follow the screen the test runs on, so one run checks one width class. A
    // width of 1366 gives rows of 23 and a 7 pt font, 1920 gives 24 and 8 pt, and 2560 gives 33
    // and 8 pt. For whole pixels ">= 1500" and "> 1499" are the same limit.
    void screenAdaptationIsApplied()
    {
        MainWindow window;
        auto* table = window.findChild<QTableWidget*>("tableWidget");
        const int width = QGuiApplication::primaryScreen()->geometry().width();
        QCOMPARE(table->verticalHeader()->defaultSectionSize(), width >= 1500 ? (width > 2500 ? 33 : 24) : 23);
        QCOMPARE(table->font().pointSize(), width > 1499 ? 8 : 7);
    }

    void aggregatorNeverCoversTheWindow()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!window.aggregator()->isVisible());
        // A click at the table's top-left corner reaches the table's header, not a hidden helper.
        auto* table = window.findChild<QTableWidget*>("tableWidget");
        // childAt expects window coordinates, so the point is translated first. For a table placed
        // at (0, 40) in the window, (5, 5) becomes (5, 45).
        const QPoint corner = table->mapTo(&window, QPoint(5, 5));
        QWidget* hit = window.childAt(corner);
        QVERIFY(hit);
        // childAt returns the innermost visible child, which can be a header or viewport inside
        // the table, so a descendant counts as a hit too.
        QVERIFY(hit == table || table->isAncestorOf(hit));
    }

    void closingTheWindowClosesTheConfigurationDialog()
    {
        MainWindow window;
        window.show();
        QWidget* form = window.aggregator()->configurationDialog();
        form->show();
        QVERIFY(form->isVisible());
        // close() delivers the close event before it returns, so the dialog has to be hidden by
        // the next line, without a turn of the event loop.
        window.close();
        QVERIFY(!form->isVisible());
    }

    void noPopupMenuWithoutSelection()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        bool menuShown = false;
        // The timer is armed before the event is sent because a menu run with exec() blocks in its
        // own event loop. The timer still fires inside that loop, records the menu and closes it,
        // so the test fails instead of hanging.
        QTimer::singleShot(200, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                menuShown = true;
                menu->close();
            }
        });
        // Sent straight to the window, so neither the real pointer nor the platform's menu gesture
        // plays a part.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10));
        QApplication::sendEvent(&window, &event);
        // When no menu opens, sendEvent returns at once. Waiting 300 ms lets the 200 ms timer fire
        // while menuShown, which it holds by reference, still exists.
        QTest::qWait(300);
        QVERIFY(!menuShown);
    }

    void noAddressIsReportedInTheStatusBar()
    {
        // These tests run in an empty network namespace: the loopback adapter opens but has no
        // IPv4 address, so nothing can be found, and the window says why.
        MainWindow window;
        window.show();
        // Waits for a message of any kind first and compares its text afterwards, so a different
        // message fails at once and is printed rather than ending in a bare timeout.
        QTRY_VERIFY_WITH_TIMEOUT(!window.statusBar()->currentMessage().isEmpty(), 5000);
        QVERIFY2(window.statusBar()->currentMessage().contains("No network adapter has an IPv4 address"),
                 qPrintable(window.statusBar()->currentMessage()));
    }

    void statusBarIsThereFromTheStart()
    {
        // There before the window is shown or anything is said in it, so nothing moves when a line comes.
        MainWindow window;
        // This lookup has to come before any call of statusBar(), which creates a bar when the
        // window has none and would make the check pass by itself.
        QVERIFY(window.findChild<QStatusBar*>());
        window.resize(1024, 576);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* table = window.findChild<QTableWidget*>("tableWidget");
        auto* save = window.findChild<QPushButton*>("reserveBotton");
        // A message left from start-up would already have taken its room, and the comparison would
        // then show nothing. The bar is emptied and pending layout work is done before the
        // positions are noted.
        window.statusBar()->clearMessage();
        QCoreApplication::processEvents();
        const QRect tableBefore = table->geometry();
        // A widget's geometry is relative to its parent, so the button's position is taken in
        // window coordinates. That also catches a move of a container around it.
        const QPoint saveBefore = save->mapTo(&window, QPoint());
        window.statusBar()->showMessage(QStringLiteral("a line"));
        QCoreApplication::processEvents();
        QCOMPARE(table->geometry(), tableBefore);
        QCOMPARE(save->mapTo(&window, QPoint()), saveBefore);
    }

    void programStartsAndClosesCleanly()
    {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // In a build with AddressSanitizer a leak report would change the exit code checked below.
        // Its other checks stay on.
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(QS_BINARY_DIR "/quillscope"), QStringList());
        QVERIFY(program.waitForStarted());
        // Leaves time for a failure during start-up to show: a program that ended early is no
        // longer Running on the next line.
        QTest::qWait(1500);
        QCOMPARE(program.state(), QProcess::Running);
        program.terminate(); // closes the window like a user would
        QVERIFY(program.waitForFinished(3000));
        // A process killed by SIGTERM itself would be reported as CrashExit. A normal exit with
        // code 0 means the signal was handled and led to an orderly end.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
        // Qt prints this text when a QThread object is destroyed while its thread still runs.
        QVERIFY2(!errors.contains("Destroyed while thread"), qPrintable(errors));
        // UndefinedBehaviorSanitizer by default reports on standard error and lets the program go
        // on, so the exit code alone would not show it.
        QVERIFY2(!errors.contains("runtime error"), qPrintable(errors));
    }

    // The expected texts are beginnings only. For a version that is the name and "2.", so a new
    // minor release needs no change here.
    void versionAndHelpNeedNoDisplay_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("starts");
        QTest::newRow("quillscope --version") << QS_BINARY_DIR "/quillscope"
                                              << "--version"
                                              << "quillscope 2.";
        QTest::newRow("quillscope --help") << QS_BINARY_DIR "/quillscope"
                                           << "--help"
                                           << "Usage: quillscope [options]";
        QTest::newRow("devemu --version") << QS_TOOLS_DIR "/quillscope-devemu"
                                          << "--version"
                                          << "quillscope-devemu 2.";
    }
    void versionAndHelpNeedNoDisplay()
    {
        QFETCH(QString, program);
        QFETCH(QString, option);
        QFETCH(QString, starts);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The platform choice and both display variables are taken out of the child's environment,
        // so an option answered only after connecting to a display would not give exit code 0.
        env.remove("QT_QPA_PLATFORM");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        process.setProcessEnvironment(env);
        process.start(program, {option});
        // The time limit also catches a program that ignores the option and stays open instead of
        // ending.
        QVERIFY(process.waitForFinished(5000));
        QCOMPARE(process.exitCode(), 0);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY2(out.startsWith(starts), qPrintable(out));
    }

    void chineseTextsHaveAFont()
    {
        // The Chinese catalogue and the untranslated warning need a font that has their characters.
        const QStringList families = QFontDatabase().families(QFontDatabase::SimplifiedChinese);
        QVERIFY2(!families.isEmpty(), "no font for Simplified Chinese: install fonts-wqy-microhei (scripts/deps)");
        // Only the first family listed is tried, and one character stands for the rest.
        const QFont font(families.first());
        QVERIFY(QFontMetrics(font).inFontUcs4(QChar(0x6B64).unicode())); // 此, of 不能使用此ip
    }

    void deviceTextsArePaintedSafely()
    {
        // A name with a bidirectional override and an escape, a version with its NUL padding: the
        // cells keep what the device sent, the view shows it so it cannot pass for another text.
        MainWindow window;
        listdata* agg = window.aggregator();
        // Zeroed first, because the copies below bring no terminator: the version gets four bytes,
        // and the NULs after them come from here.
        cmd_info info{};
        const quint8 mac[6] = {0x02, 0, 0, 0, 0, 0x01};
        std::memcpy(info.mac, mac, 6);
        std::memcpy(info.version, "V1.2", 4);
        const QByteArray name = QStringLiteral("Lab\u202Egnp.exe\x1b[31m").toUtf8();
        // The length is in UTF-8 bytes, not characters: U+202E takes three bytes, so these 16
        // characters fill 18 bytes.
        std::memcpy(info.device_name, name.constData(), size_t(name.size()));
        // Hands the reply directly to the aggregator, so the row appears without any capture or
        // network traffic.
        agg->dealdatalists(info, QByteArray(59, '\x05'), CaptureHandle(), MacAddress{});
        auto* table = window.findChild<QTableWidget*>("tableWidget");
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("Lab\u202Egnp.exe\x1b[31m"));
        // The length is given because the text holds NULs: four characters of version, three NULs
        // and a space make 8. Without it the expected string would stop after "V1.2".
        QCOMPARE(table->item(0, 3)->text(), QString::fromLatin1("V1.2\0\0\0 ", 8));
        // Asks the column's delegate for the text it would paint, so nothing has to be drawn. A
        // column without a styled delegate gives an empty string, which fails the comparisons
        // below.
        auto shown = [&](int column) {
            auto* delegate = qobject_cast<QStyledItemDelegate*>(table->itemDelegateForColumn(column));
            return delegate ? delegate->displayText(table->item(0, column)->data(Qt::DisplayRole), QLocale())
                            : QString();
        };
        // The override U+202E becomes the replacement character, and the escape 0x1B becomes its
        // visible symbol U+241B. In the version the three NULs are dropped and the space stays.
        QCOMPARE(shown(1), QStringLiteral("Lab\uFFFDgnp.exe\u241B[31m"));
        QCOMPARE(shown(3), QStringLiteral("V1.2 "));
        QVERIFY(table->itemDelegateForColumn(4) == nullptr); // addresses are the system's own texts
    }

    void terminationWhileAFileDialogIsOpenEndsTheProgram()
    {
        // Last: it ends the application's event loop.
        MainWindow window;
        window.show();
        closeOnTerminationSignals(&window);
        bool dialogSeen = false;
        // Runs once exec() below has started. If the click opens a modal file dialog, it does not
        // return until that dialog closes, so the next step needs a timer of its own.
        QTimer::singleShot(0, &window, [&] { window.findChild<QPushButton*>("reserveBotton")->click(); });
        // Fires inside the dialog's nested event loop. The dialog is looked for before the signal
        // is raised, since afterwards it may already be closing.
        QTimer::singleShot(300, [&] {
            dialogSeen = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr;
            ::raise(SIGTERM);
        });
        // Should the dialog keep the program alive, this ends the wait with another status.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            QApplication::closeAllWindows();
            QApplication::exit(3);
        });
        watchdog.start(20000);
        // Returns 0 when the application quits normally, which tells that end apart from the
        // watchdog's 3.
        const int status = QApplication::exec();
        QVERIFY(dialogSeen);
        QCOMPARE(status, 0);
        QVERIFY(!window.isVisible());
        // After the first signal a second one is no longer handled: it ends the program at once.
        struct sigaction term = {};
        struct sigaction interrupt = {};
        // With no new action given, sigaction only reads the current one. Only SIGTERM was raised,
        // yet SIGINT must be back at its default as well: the first signal releases both.
        sigaction(SIGTERM, nullptr, &term);
        sigaction(SIGINT, nullptr, &interrupt);
        QVERIFY(term.sa_handler == SIG_DFL);
        QVERIFY(interrupt.sa_handler == SIG_DFL);
    }
};

// Shows the texts as written in the source, so it needs an application on which no catalogue has
// been installed yet.
class TestWithoutCatalogue : public QObject {
    Q_OBJECT
private slots:
    // The source mixes languages: the first header is Chinese, while "Device_name" reads the same
    // with and without the catalogue. The space before the page text is part of the source string.
    void sourceTextsShow()
    {
        MainWindow window;
        auto* table = window.findChild<QTableWidget*>("tableWidget");
        QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("索引"));
        QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("Device_name"));
        QCOMPARE(window.findChild<QLabel*>("label")->text(), QStringLiteral(" 第1/1页"));
    }
};

// Written out instead of QTEST_MAIN because two test objects share one application and their order
// matters.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int status = 0;
    {
        TestWithoutCatalogue bare;
        // qExec returns non-zero when tests fail. Combining the results with "or" keeps a failure
        // of the first object even if the second one passes: 2 | 0 is still 2.
        status |= QTest::qExec(&bare, argc, argv);
    }
    TestMainWindow test;
    status |= QTest::qExec(&test, argc, argv);
    return status;
}
#include "test_mainwindow.moc"
