#pragma once

#include "configcheck.h"
#include "devicesettings.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

class CliSession;
class Console;
class DeviceRegistry;
struct CommandOutcome;
struct device_entry;

// The steps that every command to devices takes: may it capture at all, the password, finding the
// devices, the sign-in rule, the plan of a change and its checks, sending, and waiting for the outcome.
namespace devicesteps {

// Discovery can work here at all; otherwise the same advice as the window's status bar.
bool captureAllowed(Console& console, int& status);

// Discovers until every MAC has answered, and the segment has had time to answer one request of
// the adapter's own (so other devices, whose addresses a change must not take, are known too);
// or until the time is up.
void findDevices(Console& console, CliSession& session, const QStringList& adapters, const QVector<MacAddress>& macs,
                 int seconds);

// What a command to devices needs before it may send: the adapters named exist, a password,
// capture rights, and the devices found. False, with the exit status, when one is missing.
bool prepare(Console& console, const QCommandLineParser& parser, const QCommandLineOption& user,
             const QCommandLineOption& passwordFile, const QVector<MacAddress>& macs, int findSeconds,
             CliSession& session, QString& secret, int& status);

// The sign-in rule of the window: both exactly as the device reports them.
bool credentialsMatch(const device_entry& entry, const QString& user, const QString& secret);

// New settings for a live device: the given texts, the device's own values where none is given,
// checked as the dialog checks them, and what they would do to the network.
struct Plan {
    AddressCheck check;
    DeviceSettings current;
    DeviceSettings wanted;
    QByteArray nameBytes; // the name field as it goes to the device
    QStringList risks;    // another live device's address, or a likely cut-off
};

Plan planChange(const DeviceRegistry& registry, const device_entry& entry, const QString& ip, const QString& netmask,
                const QString& gateway, const QString* name);

// Sends a command frame to a live device at its current address, measured against its newest
// record (the replies waiting are filed first); the command id, or 0 with the reason in `error`.
int send(CliSession& session, const MacAddress& mac, QByteArray& frame, int length, int confirmSeconds, QString& error);

// Waits for the outcome of a command; empty when the wait was interrupted.
std::optional<CommandOutcome> outcomeOf(Console& console, CliSession& session, int id);

} // namespace devicesteps
