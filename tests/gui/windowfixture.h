// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window as the GUI tests drive it: shown, its aggregator on the test's own clock, and
// replies filed as if heard on a link of the test's network namespace.

#include "dummycapture.h"
#include "frame.h"
#include "listdata.h"
#include "mainwindow.h"

#include <QTableWidget>
#include <QTemporaryDir>

#include <memory>

class WindowFixture {
public:
    explicit WindowFixture(qint64 startMs = 1'000'000) : clockMs(startMs)
    {
        // Each window keeps its own history, so no test sees another's devices as known.
        qputenv("QUILLSCOPE_HISTORY", historyDir.filePath(QStringLiteral("history.sqlite")).toLocal8Bit());
        window = std::make_unique<MainWindow>();
        window->show();
        table = window->findChild<QTableWidget*>("tableWidget");
        agg = window->aggregator();
        agg->setClock([this] { return clockMs; });
        for (int adapter : {0, 1}) {
            if (dummyCapture(adapter))
                dummyCapture(adapter)->requests().clear();
            nextRequestMs[adapter] = startMs;
        }
    }
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    // A reply of the device `info`, heard on the test's adapter 0 ("qscf0") or 1 ("qscg0"), which has
    // asked every request interval until now, as a receive thread does.
    void reply(const cmd_info& info, int adapter = 0)
    {
        const CaptureHandle capture = dummyCapture(adapter);
        for (; capture && nextRequestMs[adapter] < clockMs; nextRequestMs[adapter] += 1100)
            capture->requests().note(nextRequestMs[adapter]);
        agg->dealdatalists(info, frame, capture, MacAddress{});
    }

    QTemporaryDir historyDir;
    qint64 clockMs;
    qint64 nextRequestMs[2] = {};
    std::unique_ptr<MainWindow> window;
    QTableWidget* table = nullptr;
    listdata* agg = nullptr;
    // The request this computer sends: the template every command frame is built from.
    QByteArray frame = buildDiscoveryRequest(MacAddress{0x02, 0, 0, 0, 0x0A, 0x01}, ipToInt("192.0.2.1"));
};
