// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

class QCoreApplication;
class QWidget;

// What is set before the application object is made: high-DPI scaling, and on X no OpenGL
// integration (the window paints without it, and loading it costs some 150 ms and 50 MB at start)
// unless the environment chooses one.
void prepareApplication();

// Size and place of the main window for a primary screen of the given full size: three quarters
// of the screen, centred horizontally and set a little above the vertical centre.
QRect mainWindowGeometry(const QSize& screen);

// Installs the English catalogue from the resources on the application. A catalogue that fails to
// load leaves the translator empty, so the source texts show.
void installEnglishCatalogue(QCoreApplication& app);

// Answers --help or --version (also -h, -v) on standard output before any window or display is
// needed; true when it did, and the program should end with status 0.
bool answeredInformationOption(int argc, char* argv[]);

// Closes the window, and so ends the program normally, on SIGINT or SIGTERM (Ctrl+C in a terminal).
void closeOnTerminationSignals(QWidget* window);

// Where the window keeps history, as its command line says (--history FILE, --no-history).
struct WindowHistory {
    QString file; // empty: where it is kept by default
    bool off = false;
};
WindowHistory windowHistoryOf(const QStringList& arguments);
