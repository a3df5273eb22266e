// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QString>

// Why discovery cannot run on this machine, said one way by every face: a short line (the window's
// status bar, a command's failure) and the whole advice (the status bar's tooltip, a command's
// refusal before it starts), with the capability command for this very program.
class CaptureAdvice {
    Q_DECLARE_TR_FUNCTIONS(CaptureAdvice)

public:
    // No adapter has an IPv4 address to send a request from.
    static QString noAddress();
    // No adapter could be opened for capture.
    static QString noCapture();
    // The same, with how to give the program the rights it needs, and what the capture library said.
    static QString noCaptureDetails(const QString& programPath, const QString& libraryDetail = QString());
};
