// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers for tests that run under with-netns.sh: the device emulator in the device namespace, and
// the addresses of the test link.

#include "frame.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QtTest>

inline bool netEnvironmentReady()
{
    return qEnvironmentVariableIsSet("QS_NS_DEV") && qEnvironmentVariableIsSet("QS_IF_HOST");
}

inline MacAddress parseMacEnv(const char* name)
{
    MacAddress mac{};
    parseMac(qEnvironmentVariable(name), mac);
    return mac;
}

// The device emulator, started in the device namespace on its end of the veth pair, and ended (by
// its own PID) when this object goes.
class Emulator {
public:
    // On the device end of the test link, or on another interface of the device namespace.
    explicit Emulator(const QStringList& args, const QString& interfaceName = QString())
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        QStringList all{QStringLiteral("netns"),
                        QStringLiteral("exec"),
                        qEnvironmentVariable("QS_NS_DEV"),
                        QStringLiteral(QS_TOOLS_DIR "/quillscope-devemu"),
                        QStringLiteral("--interface"),
                        interfaceName.isEmpty() ? qEnvironmentVariable("QS_IF_DEV") : interfaceName};
        all << args;
        m_process.start(QStringLiteral("ip"), all);
    }
    ~Emulator() { stop(); }

    // Ends the emulator with SIGTERM; returns its exit code (-1 when it had to be killed).
    int stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return m_process.exitCode();
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(1000);
            return -1;
        }
        return m_process.exitCode();
    }

    bool waitReady(int ms = 5000) { return waitFor(QStringLiteral("ready"), 1, ms); }

    bool waitFor(const QString& event, int count, int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            if (this->count(event) >= count)
                return true;
            if (m_process.state() == QProcess::NotRunning) {
                readLines();
                return this->count(event) >= count;
            }
            QTest::qWait(20);
        }
        return false;
    }

    QList<QJsonObject> events(const QString& event)
    {
        readLines();
        QList<QJsonObject> found;
        for (const QJsonObject& line : m_events) {
            if (line.value(QStringLiteral("event")).toString() == event)
                found.append(line);
        }
        return found;
    }
    int count(const QString& event) { return events(event).size(); }
    QString errors() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }
    QProcess& process() { return m_process; }

private:
    void readLines()
    {
        m_pending += m_process.readAllStandardOutput();
        int newline;
        while ((newline = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(newline);
            m_pending.remove(0, newline + 1);
            const QJsonDocument doc = QJsonDocument::fromJson(line);
            if (doc.isObject())
                m_events.append(doc.object());
        }
    }

    QProcess m_process;
    QByteArray m_pending;
    QList<QJsonObject> m_events;
};
