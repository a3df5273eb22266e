// SPDX-License-Identifier: GPL-3.0-or-later
// Run as an unprivileged user in a private network namespace: no adapter can be opened for
// capture, and the window says so in its status bar instead of staying silently empty.
#include "jsonfile.h"
#include "mainwindow.h"
#include "startup.h"

#include <QFontMetrics>
#include <QJsonObject>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

class TestCaptureDenied : public QObject {
    Q_OBJECT

private slots:
    void statusBarSaysWhatToDo()
    {
        QVERIFY2(geteuid() != 0, "must run without root");
        installEnglishCatalogue(*QCoreApplication::instance());
        MainWindow window;
        window.show();
        QStatusBar* bar = window.statusBar();
        QTRY_VERIFY_WITH_TIMEOUT(!bar->currentMessage().isEmpty(), 5000);
        const QString text = bar->currentMessage();
        QVERIFY2(text.contains("Cannot capture on any network adapter"), qPrintable(text));
        QVERIFY2(text.contains("CAP_NET_RAW") && text.contains("CAP_NET_ADMIN"), qPrintable(text));
        // Whatever adapter failed last, the advice is about capture rights, short enough for a
        // 1366-pixel screen, with the whole of it in the tooltip.
        QVERIFY2(QFontMetrics(bar->font()).horizontalAdvance(text) < 1300, qPrintable(text));
        const QString details = bar->toolTip();
        QVERIFY2(details.contains("setcap cap_net_raw,cap_net_admin=eip "), qPrintable(details));
        // Said once: later passes that fail the same way leave the message as it is.
        bar->clearMessage();
        QTest::qWait(9000);
        QVERIFY(bar->currentMessage().isEmpty());
    }

    // Files as an ordinary user meets them: permissions that root would walk past.
    void saveIntoAReadOnlyFolderWritesTheFileInPlace()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("devices.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old");
        file.close();
        // The folder takes no new file (so no temporary one to rename), but the file is writable.
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QString message;
        const bool saved = jsonfile::saveTo(path, QJsonArray{QJsonObject{{"MAC", "02:00:00:00:00:01"}}}, &message);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY2(saved, qPrintable(message));
        QVERIFY(content.startsWith("[\n    {\n        \"MAC\": \"02:00:00:00:00:01\""));
    }

    void unreadableFileIsReportedWithItsReason()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("secret.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[]");
        file.close();
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        QString message;
        QVERIFY(jsonfile::loadFrom(path, &message).isEmpty());
        QVERIFY2(message.contains(path) && message.contains("cannot be opened"), qPrintable(message));
    }
};

QTEST_MAIN(TestCaptureDenied)
#include "test_capturedenied.moc"
