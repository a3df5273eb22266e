// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commandframes.h"
#include "commandtracker.h"
#include "devicesettings.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QVector>

class DeviceRegistry;

// One device of a plan: what to do with it (set its settings, the default; reboot it; restore its
// factory settings), and for a set the settings it is to have. An empty text keeps the device's own.
struct PlanRow {
    enum class Mode { Unknown, Static, Dhcp };
    enum class Action { Set, Reboot, Restore };

    int line = 0; // where the row stands: a file's line or element, or the place in a plan made on screen
    MacAddress mac{};
    Action action = Action::Set;
    QString ip;
    QString netmask;
    QString gateway;
    QString name;         // empty, or the text shown for the device's own name: it keeps its name
    QByteArray nameBytes; // the exact bytes of the name, when the plan gives them (a name in another encoding)
    bool nameBytesGiven = false;
    Mode mode = Mode::Unknown; // the address mode the row says the device is in (a DHCP row keeps its address)
    bool force = false;        // sent despite a clash with another device or a likely cut-off
    bool doneBefore = false;   // a report says it was applied: a reboot or restore there is not done again
};

// The word of an action in plans ("set", "reboot", "restore"), and back; false for another word.
QString actionCode(PlanRow::Action action);
bool parseAction(const QString& word, PlanRow::Action& action);
// The command an action sends.
CommandKind commandOf(PlanRow::Action action);

// Where a row of a plan stands, and how it ended. Every row ends with exactly one; code() is the
// word scripts see.
enum class RowReason {
    Planned,          // checked, to be sent (what a dry run ends with)
    Waiting,          // sent; the read-back is awaited
    Applied,          // confirmed by the device's replies
    Unchanged,        // the device already has these settings: nothing sent
    OtherValues,      // the device answers with values that are neither the old nor the new ones
    NotConfirmed,     // sent, and not confirmed (no confirming reply, went back, two answerers, replaced)
    AsBefore,         // restore: the device answers as before all along
    WrongCredentials, // the user name or password is not what the device reports: nothing sent
    Clash,            // the address would be another device's: nothing sent
    UnusableAddress,  // an address that may not or should not be sent: nothing sent
    NameTooLong,      // a new name longer than a device takes: nothing sent
    NotFound,         // no device with this MAC answers: nothing sent
    Interrupted,      // the run stopped before this row was sent
    Failed,           // the capture did not take the frame
};

// The word of a reason, as output shows it ("applied", "not-confirmed", ...).
QString reasonCode(RowReason reason);
// True for the reasons a run counts as done: applied and unchanged (and planned in a dry run).
bool reasonIsSuccess(RowReason reason);

// What the plan makes of one row: the device as it answers now, what it is to become, and why the
// row is sent or not.
struct RowPlan {
    PlanRow row;
    RowReason reason = RowReason::Planned;
    QString text;           // the reason in a sentence
    QStringList notes;      // said beside it: a DHCP address left alone, a device that turns static
    bool forceable = false; // refused for a likely cut-off or a clash, which the row's force would send
    bool found = false;
    DeviceSettings current;
    DeviceSettings wanted; // worked out once the device is found and signed in to (hasWanted)
    bool hasWanted = false;
    QByteArray nameBytes; // the name field as it goes to the device
    quint32 adapter = 0;

    bool sends() const { return reason == RowReason::Planned; }
    // The address mode the device answers in after the row: static once a set went out, else as it was.
    QString modeText() const;
};

// The user name and password typed once, compared with what each device reports.
struct Credentials {
    QString user;
    QString password;
};

// Judges a plan as a whole against the devices that answer now: each row's device must answer and
// report these credentials (when given). A set row's new settings must pass the checks of a single
// change; settings it already has are not sent; a new name longer than a device takes is refused;
// a likely cut-off or an address that another device would have afterwards (one that the plan leaves
// alone, or one the plan gives it) is refused unless the row is forced. Clashes are judged on the
// plan's final state, so devices that swap addresses pass. A reboot or restore row is the device's own
// business once it answers with these credentials; one a report says was applied is not done again.
QVector<RowPlan> planRows(const DeviceRegistry& registry, const QVector<PlanRow>& rows, const Credentials* credentials);

// The texts of the plan are translated in this context.
class ChangePlan {
    Q_DECLARE_TR_FUNCTIONS(ChangePlan)
};
