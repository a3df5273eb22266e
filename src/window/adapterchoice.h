// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QVector>

// One Ethernet adapter as the adapter dialog shows it.
struct AdapterRow {
    QString name;
    QString address; // empty when the adapter has no IPv4 address
    int devices = 0; // devices answering on it now
    bool chosen = true;
};

// Which adapters the user left out of discovery, remembered by adapter name between runs. An
// adapter never left out (one that appears later included) takes part, as it does by default.
class AdapterChoice {
    Q_DECLARE_TR_FUNCTIONS(AdapterChoice)

public:
    AdapterChoice();

    QStringList leftOut() const { return m_leftOut; }
    bool isChosen(const QString& name) const { return !m_leftOut.contains(name); }
    // The user's choice among the adapters present now: those unchecked are left out, the others
    // taken in; the choice about adapters not present now stays as it was. Saved at once.
    void choose(const QStringList& present, const QStringList& unchecked);

    // What the status bar says: "Discovery on eth1 only" when some of the present adapters are left
    // out, nothing when none is.
    static QString scope(const QStringList& present, const QStringList& leftOut);

private:
    QStringList m_leftOut;
};
