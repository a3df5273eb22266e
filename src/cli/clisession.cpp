// SPDX-License-Identifier: GPL-3.0-or-later
#include "clisession.h"

#include "cli.h"
#include "udppacket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaMethod>

#include <cstring>
#include <optional>

CliSession::CliSession(QObject* parent) : QObject(parent)
{
    m_engine = new UDPpacket;
    m_engine->moveToThread(&m_thread);
    connect(m_engine, &UDPpacket::repliesWaiting, this, &CliSession::takeReplies, Qt::QueuedConnection);
    connect(m_engine, &UDPpacket::captureProblem, this,
            [this](UDPpacket::CaptureProblem problem, const QString& detail) {
                m_problem = problem == UDPpacket::CaptureProblem::NoAdapterAddress
                                ? Cli::tr("no network adapter has an IPv4 address")
                                : Cli::tr("cannot capture on any network adapter") +
                                      (detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail));
            });
    m_watch.setInterval(DeviceRegistry::kWatchIntervalMs);
    connect(&m_watch, &QTimer::timeout, this, [this] {
        // Replies already captured count: a device whose answer still waits is not silent.
        takeReplies();
        const QStringList dropped = m_registry.ageOut();
        if (!dropped.isEmpty())
            emit devicesDropped(dropped);
    });
    m_confirm.setInterval(100);
    connect(&m_confirm, &QTimer::timeout, this, [this] { m_registry.commands().expire(m_registry.now()); });
    // Nothing here shows marks: the changes are taken as they come, so they never pile up.
    connect(
        &m_registry.addresses(), &AddressIndex::changed, this, [this] { m_registry.addresses().takeChanges(); },
        Qt::QueuedConnection);
    connect(
        &m_registry, &DeviceRegistry::twoAnswerersChanged, this, [this] { m_registry.takeTwoAnswererChanges(); },
        Qt::QueuedConnection);
}

CliSession::~CliSession()
{
    m_engine->shutdown();
    m_thread.quit();
    m_thread.wait();
    delete m_engine;
}

void CliSession::start(const QStringList& adapters)
{
    if (m_started)
        return;
    m_started = true;
    m_engine->setAdapterNames(adapters);
    m_thread.start();
    QMetaObject::invokeMethod(m_engine, &UDPpacket::polling, Qt::QueuedConnection);
    m_confirm.start();
}

void CliSession::startWatch()
{
    m_watch.start();
}

void CliSession::takeReplies()
{
    static const QMetaMethod filed = QMetaMethod::fromSignal(&CliSession::replyFiled);
    const bool heard = isSignalConnected(filed);
    auto file = [&](const cmd_info& info, const DeviceReply& reply, qint64 capturedMs) {
        // Only a listener (the watch) wants a changed device's old values; a repeat needs no copy.
        std::optional<device_entry> before;
        if (heard) {
            const device_entry* known = m_registry.find(macKey(info.mac));
            if (known && std::memcmp(&known->info, &info, sizeof info) != 0)
                before = *known;
        }
        const DeviceRegistry::Applied applied = m_registry.apply(
            info, reply.buffer, reply.device, false, {capturedMs, reply.coveredSinceMs, reply.firstCapturedMs});
        if (heard && applied.change != DeviceRegistry::Change::Unchanged)
            emit replyFiled(before ? &*before : nullptr, m_registry.at(applied.position), applied.change);
    };
    for (const DeviceReply& reply : m_engine->takeReplies()) {
        if (reply.earlier)
            file(reply.earlier->info, reply, reply.earlier->capturedMs);
        file(reply.info, reply, reply.capturedMs);
    }
}

bool CliSession::waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        const qint64 left = ms - timer.elapsed();
        if (left <= 0)
            return false;
        QEventLoop loop;
        QTimer::singleShot(int(std::min<qint64>(left, 50)), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}
