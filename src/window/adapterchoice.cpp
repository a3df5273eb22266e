// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapterchoice.h"

#include <QSettings>

namespace {

// Keeps the names of adapters left out of discovery, read from the settings at construction and
// written back on each choice. Since exclusions are stored, an unlisted adapter takes part. The
// scope text depends only on the lists passed in.
const char* const kLeftOutKey = "discovery/left_out_adapters";

QSettings settings()
{
    return QSettings(QStringLiteral("Quillscope"), QStringLiteral("quillscope"));
}

} // namespace

AdapterChoice::AdapterChoice()
{
    m_leftOut = settings().value(QLatin1String(kLeftOutKey)).toStringList();
    m_leftOut.removeAll(QString());
    m_leftOut.removeDuplicates();
}

void AdapterChoice::choose(const QStringList& present, const QStringList& unchecked)
{
    QStringList leftOut;
    // With eth0 and eth1 left out, only eth1 present and nothing unchecked, eth0 alone stays left
    // out.
    for (const QString& name : qAsConst(m_leftOut)) {
        if (!present.contains(name))
            leftOut << name;
    }
    for (const QString& name : unchecked) {
        if (present.contains(name) && !leftOut.contains(name))
            leftOut << name;
    }
    m_leftOut = leftOut;
    QSettings store = settings();
    store.setValue(QLatin1String(kLeftOutKey), m_leftOut);
    store.sync();
}

QString AdapterChoice::scope(const QStringList& present, const QStringList& leftOut)
{
    QStringList on;
    bool anyLeftOut = false;
    for (const QString& name : present) {
        if (leftOut.contains(name))
            anyLeftOut = true;
        else
            on << name;
    }
    // Tested before the empty case: with no adapters present, both hold, and no text is wanted.
    if (!anyLeftOut)
        return QString();
    if (on.isEmpty())
        return tr("Discovery on no adapter");
    return tr("Discovery on %1 only").arg(on.join(QStringLiteral(", ")));
}
