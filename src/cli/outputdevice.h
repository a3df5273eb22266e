// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIODevice>
#include <QString>

// Standard output as a device that keeps the system's reason when a write fails (a full disk, a
// closed pipe), so a failure can be said in the system's words instead of passing unnoticed.
class OutputDevice : public QIODevice {
public:
    explicit OutputDevice(int descriptor);

    // Why the last write failed, in the system's words; empty while none has.
    QString failure() const { return m_failure; }
    // The reader went away (a closed pipe).
    bool readerGone() const { return m_readerGone; }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    int m_descriptor;
    QString m_failure;
    bool m_readerGone = false;
};
