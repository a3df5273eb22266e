// SPDX-License-Identifier: GPL-3.0-or-later
#include "listdata.h"
#include "mainwindow.h"
#include "startup.h"

#include <QApplication>
#include <QScreen>
#include <QTextCodec>

int main(int argc, char* argv[])
{
    if (answeredInformationOption(argc, argv))
        return 0;
    // Qt reads these attributes while the application object is constructed, so this call must
    // stay above the QApplication line.
    prepareApplication();
    QApplication app(argc, argv);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    installEnglishCatalogue(app);
    // Read from the application and not from argv, because QApplication has by now removed the
    // options it handles itself, such as -platform.
    const WindowHistory history = windowHistoryOf(app.arguments());
    listdata::chooseHistory(history.file, history.off);

    const QSize screen = QGuiApplication::primaryScreen()->size();
    MainWindow window;
    const QRect geometry = mainWindowGeometry(screen);
    window.resize(geometry.size());
    window.move(geometry.topLeft());
    window.show();
    closeOnTerminationSignals(&window);
    return app.exec();
}
