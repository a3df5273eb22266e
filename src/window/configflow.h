// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devicesettings.h"

#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>

class DeviceTable;
class QWidget;
class listdata;
class password;
struct device_entry;

// The way from a table row to the configuration dialog of the device in it. The user chooses a
// device (a left, right or double click on its row); the choice follows that device while rows move
// (new rows, removals, sorting, paging, loading) and is gone when its row goes. A request signs in
// with the credentials the chosen device reports; after sign-in the device is looked up again by
// its MAC, and everything handed to the dialog is read from its row as it is at that moment.
class ConfigFlow : public QObject {
    Q_OBJECT

public:
    ConfigFlow(QWidget* window, DeviceTable* table, listdata* aggregator);
    ~ConfigFlow() override;

    // The device in this row becomes the chosen one (a loaded row is chosen as such, to be refused).
    void chooseRow(int row);
    // The row of the chosen device now, or -1 when nothing is chosen or its row is gone.
    int chosenRow() const;

    // "modify allocation": checks the choice and opens the sign-in dialog for it.
    void request();
    // "Put back…": the same way to the device with this MAC, and its dialog opens with these values
    // filled in, to be checked and sent as typed ones are.
    void putBack(const QString& mac, const DeviceSettings& values);

    // The sign-in dialog of the request in progress, while it is open.
    password* signInDialog() const;

private:
    void onSignedIn(const QString& mac);
    // The live entry of the device with this MAC text, or null after telling the user why not.
    const device_entry* liveEntry(const QString& macText);
    void inform(const QString& text);

    QWidget* m_window;
    DeviceTable* m_table;
    listdata* m_aggregator;
    // The MAC cell of the chosen row: it moves with the row and becomes invalid when the row goes.
    QPersistentModelIndex m_chosen;
    QPointer<password> m_signIn;
    // The values "Put back…" proposes, for the device of that MAC.
    QString m_proposalMac;
    DeviceSettings m_proposal;
};
