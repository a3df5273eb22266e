// SPDX-License-Identifier: GPL-3.0-or-later
#include "clisession.h"

CliSession::CliSession(QObject* parent) : QObject(parent)
{
    DeviceRegistry& records = m_session.registry();
    connect(
        &records.addresses(), &AddressIndex::changed, this, [&records] { records.addresses().takeChanges(); },
        Qt::QueuedConnection);
    connect(
        &records, &DeviceRegistry::twoAnswerersChanged, this, [&records] { records.takeTwoAnswererChanges(); },
        Qt::QueuedConnection);
}
