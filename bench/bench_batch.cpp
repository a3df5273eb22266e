// SPDX-License-Identifier: GPL-3.0-or-later
// Commissioning many devices from the window: the real window (offscreen), the real engine and the
// device emulator. All devices are selected, a plan of consecutive addresses is made, and it is sent
// and confirmed: the time from "Send" to every row settled, and the GUI thread's longest busy
// stretch while planning, sending and confirming.
//
// Runs in the host namespace of tests/net/with-netns.sh; starts the emulator in the device one.
//   bench_batch DEVICES
#include "batchdialog.h"
#include "benchsupport.h"
#include "mainwindow.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <cstdio>

using namespace bench;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    useOwnHome(home);
    QApplication app(argc, argv);
    const int devices = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;

    MainWindow window;
    window.resize(1280, 800);
    window.show();
    auto* table = window.findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    Emulator emulator;
    emulator.start({QStringLiteral("--count"), QString::number(devices), QStringLiteral("--ip"),
                    QStringLiteral("10.0.0.1"), QStringLiteral("--mac"), QStringLiteral("02:00:00:00:00:01"),
                    QStringLiteral("--netmask"), QStringLiteral("255.0.0.0"), QStringLiteral("--gateway"),
                    QStringLiteral("10.0.0.254"), QStringLiteral("--user"), QStringLiteral("admin"),
                    QStringLiteral("--password"), QStringLiteral("pw")});
    if (!waitUntil([&] { return table->rowCount() >= devices; }, 60000)) {
        std::printf("devices=%d listed=NO\n", devices);
        return 1;
    }
    settle(1500);

    Heartbeat heart;
    QElapsedTimer clock;
    clock.start();
    table->selectAll();
    QMetaObject::invokeMethod(&window, "openBatch", Q_ARG(bool, true));
    auto* dialog = window.findChild<BatchDialog*>();
    if (!dialog)
        return 1;
    dialog->findChild<QLineEdit*>(QStringLiteral("startEdit"))->setText(QStringLiteral("10.1.0.1"));
    dialog->findChild<QLineEdit*>(QStringLiteral("patternEdit"))->setText(QStringLiteral("unit-{n}"));
    settle(500);
    const double planMs = clock.nsecsElapsed() / 1e6 - 500;
    const double planLongest = heart.longestMs();
    dialog->findChild<QLineEdit*>(QStringLiteral("userEdit"))->setText(QStringLiteral("admin"));
    dialog->findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->setText(QStringLiteral("pw"));
    heart.reset();
    clock.restart();
    dialog->findChild<QPushButton*>(QStringLiteral("sendButton"))->click();
    const bool settled = waitUntil([&] { return !dialog->running(); }, 120000);
    const double settleMs = clock.nsecsElapsed() / 1e6;
    int applied = 0;
    for (const RowPlan& row : dialog->rows())
        applied += row.reason == RowReason::Applied ? 1 : 0;
    std::printf("devices=%d plan_ms=%.0f plan_gui_longest_busy_ms=%.1f settled=%s send_to_all_settled_ms=%.0f "
                "applied=%d gui_longest_busy_ms=%.1f\n",
                devices, planMs, planLongest, settled ? "yes" : "NO", settleMs, applied, heart.longestMs());
    dialog->close();
    window.close();
    return settled ? 0 : 1;
}
