// SPDX-License-Identifier: GPL-3.0-or-later
#include "options.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstring>
#include <set>

namespace devemu {

namespace {

// Turns the command line and an optional JSON config file into the emulator's settings and one
// fixed-size record per device. parseOptions checks the options and gathers the shared device
// defaults in one DeviceSettings. For each device it copies these, shifts the MAC and IPv4 address
// by the index, lets applyConfig lay the matching config entry on top, and has toRecord pack the
// result into a cmd_info. The first problem found ends the work with a message in text, and the
// caller's options are written only on full success.
constexpr int kMaxDevices = 65536;
// One hour, 3,600,000 ms, the shared upper limit of the millisecond options.
constexpr int kMaxMillis = 3600 * 1000;
constexpr int kMaxPushRate = 1000000;
constexpr int kMaxRequests = 1000000;
constexpr quint64 kLastUnicastMac = 0xFFFFFFFFFFFEull; // one below the broadcast address

// One device as the options describe it, before it becomes a record.
struct DeviceSettings {
    MacAddress mac{};
    Ipv4Address ip;
    Ipv4Address netmask;
    Ipv4Address gateway;
    bool dhcp = false;
    bool ignoreCommands = false;
    QString name;
    QByteArray nameBytes; // exact bytes given as name_hex; else the name's UTF-8
    // Kept apart from nameBytes because an empty name_hex is valid and means an empty name, which
    // an emptiness test would mistake for no name_hex at all.
    bool nameBytesGiven = false;
    QString model;
    QString version;
    QString versionExtra;
    QString user;
    QString password;
};

// Copies text of at most N bytes into a NUL-padded field; false when it does not fit.
template <size_t N> bool putField(char (&field)[N], const QByteArray& bytes)
{
    if (bytes.size() > int(N))
        return false;
    // Clearing the whole field first gives the padding and removes whatever a longer earlier value
    // left behind.
    std::memset(field, 0, N);
    std::memcpy(field, bytes.constData(), size_t(bytes.size()));
    return true;
}

// Has to be asked before toLatin1, which replaces characters it cannot encode instead of failing.
// U+00FC passes and U+20AC does not; characters outside the basic plane fail too, because both of
// their UTF-16 halves lie above 0xFF.
bool isLatin1(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xFF; });
}

// Turns settings into the record the device reports; the error names the field, never its value.
bool toRecord(const DeviceSettings& settings, cmd_info& info, QString& error)
{
    // Starts from an empty record so that nothing of the caller's old content survives. After a
    // failure the record is only partly filled and must not be used.
    info = cmd_info();
    std::copy(settings.mac.cbegin(), settings.mac.cend(), info.mac);
    std::copy(settings.ip.octets.cbegin(), settings.ip.octets.cend(), info.ip);
    std::copy(settings.netmask.octets.cbegin(), settings.netmask.octets.cend(), info.netmask);
    std::copy(settings.gateway.octets.cbegin(), settings.gateway.octets.cend(), info.gateway);
    info.ip_mode = settings.dhcp ? 1 : 0;

    // Holds references into settings, so the table copies no text and is valid only as long as
    // settings is.
    const struct {
        const QString& text;
        const char* what;
    } texts[] = {{settings.name, "name"},       {settings.model, "model"},
                 {settings.version, "version"}, {settings.versionExtra, "version_extra"},
                 {settings.user, "user"},       {settings.password, "password"}};
    for (const auto& t : texts) {
        // A NUL marks the end of text in a padded field, so whatever followed it would be lost to
        // a reader. The name is checked here even when name_hex will replace it.
        if (t.text.contains(QChar(0))) {
            error = QStringLiteral("%1 must not contain a NUL character").arg(QLatin1String(t.what));
            return false;
        }
    }
    if (!isLatin1(settings.version) || !putField(info.version, settings.version.toLatin1())) {
        error = QStringLiteral("version must be at most 7 Latin-1 characters");
        return false;
    }
    if (!isLatin1(settings.model) || !putField(info.model_number, settings.model.toLatin1())) {
        error = QStringLiteral("model must be at most 32 Latin-1 characters");
        return false;
    }
    // The table above covers only the QString values, so the raw name bytes need a check of their
    // own.
    if (settings.nameBytesGiven && settings.nameBytes.contains('\0')) {
        error = QStringLiteral("name_hex must not contain a NUL byte");
        return false;
    }
    // The exact bytes win over the text name when both are given. The limit counts encoded bytes,
    // not characters: 33 letters of two bytes each make 66 bytes and are refused.
    if (!putField(info.device_name, settings.nameBytesGiven ? settings.nameBytes : settings.name.toUtf8())) {
        error = QStringLiteral("name must be at most 64 bytes of UTF-8");
        return false;
    }
    if (!putField(info.version_extra, settings.versionExtra.toUtf8())) {
        error = QStringLiteral("version_extra must be at most 32 bytes of UTF-8");
        return false;
    }
    if (!putField(info.user_name, settings.user.toUtf8())) {
        error = QStringLiteral("user must be at most 16 bytes of UTF-8");
        return false;
    }
    if (!putField(info.user_password, settings.password.toUtf8())) {
        error = QStringLiteral("password must be at most 16 bytes of UTF-8");
        return false;
    }
    return true;
}

// Applies one object of the config file on top of a device's defaults.
bool applyConfig(const QJsonObject& object, DeviceSettings& settings, QString& error)
{
    // Has to list each key the chain below handles: a key missing here is refused before it gets
    // there, and one listed here without a branch would be accepted and silently dropped.
    static const std::set<QString> kKeys = {QStringLiteral("mac"),
                                            QStringLiteral("ip"),
                                            QStringLiteral("netmask"),
                                            QStringLiteral("gateway"),
                                            QStringLiteral("dhcp"),
                                            QStringLiteral("name"),
                                            QStringLiteral("name_hex"),
                                            QStringLiteral("model"),
                                            QStringLiteral("version"),
                                            QStringLiteral("version_extra"),
                                            QStringLiteral("user"),
                                            QStringLiteral("password"),
                                            QStringLiteral("ignore_commands")};
    // Stops at the first bad key, leaving settings with the earlier ones already applied. The
    // order of name and name_hex does not matter, because they go to separate members and toRecord
    // picks between them.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QString& key = it.key();
        if (kKeys.count(key) == 0) {
            error = QStringLiteral("unknown key \"%1\"").arg(key);
            return false;
        }
        if (key == QLatin1String("dhcp") || key == QLatin1String("ignore_commands")) {
            // The type is tested first because toBool gives false for a value that is not a
            // boolean, so the string "true" or the number 1 would quietly switch the setting off.
            if (!it.value().isBool()) {
                error = QStringLiteral("%1 must be true or false").arg(key);
                return false;
            }
            (key == QLatin1String("dhcp") ? settings.dhcp : settings.ignoreCommands) = it.value().toBool();
            continue;
        }
        // The remaining keys all take strings; a number would otherwise turn into an empty string
        // through toString.
        if (!it.value().isString()) {
            error = QStringLiteral("%1 must be a string").arg(key);
            return false;
        }
        const QString value = it.value().toString();
        // Only the four address branches can clear this; the plain text keys accept any string
        // here and have their length checked later by toRecord.
        bool ok = true;
        if (key == QLatin1String("mac"))
            ok = parseMac(value, settings.mac);
        else if (key == QLatin1String("ip"))
            ok = Ipv4Address::parse(value, settings.ip);
        else if (key == QLatin1String("netmask"))
            ok = Ipv4Address::parse(value, settings.netmask);
        else if (key == QLatin1String("gateway"))
            ok = Ipv4Address::parse(value, settings.gateway);
        else if (key == QLatin1String("name"))
            settings.name = value;
        else if (key == QLatin1String("name_hex")) {
            // A name's exact bytes, for names that are not UTF-8.
            settings.nameBytes = QByteArray::fromHex(value.toLatin1());
            settings.nameBytesGiven = true;
            // fromHex skips characters that are not hex digits, so the bytes are encoded again and
            // compared with the input. "41 42" comes back as "4142" and is refused, and so is
            // "abc", which comes back as "0abc". Lowering the case first lets "4A" pass.
            if (settings.nameBytes.toHex() != value.toLower().toLatin1()) {
                error = QStringLiteral("name_hex must be bytes in hexadecimal");
                return false;
            }
        } else if (key == QLatin1String("model"))
            settings.model = value;
        else if (key == QLatin1String("version"))
            settings.version = value;
        else if (key == QLatin1String("version_extra"))
            settings.versionExtra = value;
        else if (key == QLatin1String("user"))
            settings.user = value;
        else if (key == QLatin1String("password"))
            settings.password = value;
        // Quoting the value is acceptable here because only the address keys can reach this
        // message, so a password is not echoed.
        if (!ok) {
            error = QStringLiteral("%1 \"%2\" is not a valid address").arg(key, value);
            return false;
        }
    }
    return true;
}

// Checks only the outer shape, a non-empty array of objects; the keys and values inside are left
// to applyConfig. The messages start with the path or contain it, since they are shown to the user
// without further context.
bool readConfig(const QString& path, QJsonArray& devices, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = QStringLiteral("%1: %2 at offset %3").arg(path, parseError.errorString()).arg(parseError.offset);
        return false;
    }
    // Refusing an empty array lets parseOptions take an empty result to mean that no config file
    // was given.
    if (!doc.isArray() || doc.array().isEmpty()) {
        error = QStringLiteral("%1 must hold a non-empty JSON array of device objects").arg(path);
        return false;
    }
    devices = doc.array();
    for (int i = 0; i < devices.size(); ++i) {
        if (!devices.at(i).isObject()) {
            // Entries are counted from 1 in messages, as the devices are in parseOptions.
            error = QStringLiteral("%1: entry %2 is not an object").arg(path).arg(i + 1);
            return false;
        }
    }
    return true;
}

// Both limits are inclusive. The base is fixed at 10, so "010" is ten and "0x10" is refused.
// Numbers too large for int fail in toInt, and value keeps its old content on failure.
bool readCount(const QString& text, int low, int high, int& value)
{
    bool ok = false;
    const int parsed = text.toInt(&ok, 10);
    if (!ok || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

} // namespace

// Run means options is filled in. Help means text is ready to print as it stands, and covers the
// version text as well. Error means text holds one message without a line break.
ParseOutcome parseOptions(const QStringList& arguments, EmulatorOptions& options, QString& text)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Emulates managed network devices on an Ethernet interface: answers discovery requests on UDP port 3999\n"
        "and applies set-configuration, reboot and restore commands. Prints one JSON line per event."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the emulator's own version."));
    const QCommandLineOption iface(QStringLiteral("interface"), QStringLiteral("Interface to serve (required)."),
                                   QStringLiteral("IF"));
    // Has no default value, because the right default depends on the config file; the code below
    // asks isSet instead.
    const QCommandLineOption count(QStringLiteral("count"),
                                   QStringLiteral("Number of devices, with consecutive MAC and IPv4 addresses "
                                                  "(default 1, or the number of entries of --config)."),
                                   QStringLiteral("N"));
    // The default appears twice, in the help text and as the option's value, and both must be
    // changed together. The same holds for the other options with a default.
    const QCommandLineOption mac(QStringLiteral("mac"),
                                 QStringLiteral("MAC address of the first device (default 02:00:00:00:10:01)."),
                                 QStringLiteral("MAC"), QStringLiteral("02:00:00:00:10:01"));
    const QCommandLineOption ip(QStringLiteral("ip"),
                                QStringLiteral("IPv4 address of the first device (default 192.0.2.10)."),
                                QStringLiteral("IP"), QStringLiteral("192.0.2.10"));
    const QCommandLineOption netmask(QStringLiteral("netmask"),
                                     QStringLiteral("Netmask of the devices (default 255.255.255.0)."),
                                     QStringLiteral("MASK"), QStringLiteral("255.255.255.0"));
    const QCommandLineOption gateway(QStringLiteral("gateway"),
                                     QStringLiteral("Default gateway of the devices (default 192.0.2.254)."),
                                     QStringLiteral("IP"), QStringLiteral("192.0.2.254"));
    const QCommandLineOption dhcp(QStringLiteral("dhcp"), QStringLiteral("Devices report DHCP address mode."));
    const QCommandLineOption name(
        QStringLiteral("name"),
        QStringLiteral("Device name (default Device); with several devices \"-1\", \"-2\"... are appended."),
        QStringLiteral("TEXT"), QStringLiteral("Device"));
    const QCommandLineOption model(QStringLiteral("model"),
                                   QStringLiteral("Model number, at most 32 Latin-1 characters (default QS-100)."),
                                   QStringLiteral("TEXT"), QStringLiteral("QS-100"));
    // Named apart from --version, which shows the emulator's own version.
    const QCommandLineOption deviceVersion(QStringLiteral("device-version"),
                                           QStringLiteral("The devices' version, at most 7 Latin-1 characters "
                                                          "(default V1.2)."),
                                           QStringLiteral("TEXT"), QStringLiteral("V1.2"));
    const QCommandLineOption versionExtra(
        QStringLiteral("version-extra"),
        QStringLiteral("Further version text, at most 32 bytes (default \"build 7\")."), QStringLiteral("TEXT"),
        QStringLiteral("build 7"));
    // Defaults of the credentials are deliberately not shown.
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Sign-in user name the devices report."),
                                  QStringLiteral("TEXT"));
    const QCommandLineOption password(QStringLiteral("password"),
                                      QStringLiteral("Sign-in password the devices report."), QStringLiteral("TEXT"));
    const QCommandLineOption shortReply(QStringLiteral("short-reply"),
                                        QStringLiteral("Send 250-byte replies instead of 251-byte ones."));
    const QCommandLineOption delay(QStringLiteral("delay-ms"),
                                   QStringLiteral("Wait N ms after a discovery request before answering (default 0)."),
                                   QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption silence(QStringLiteral("reboot-silence-ms"),
                                     QStringLiteral("A rebooting device stays silent for N ms (default 3000)."),
                                     QStringLiteral("N"), QStringLiteral("3000"));
    const QCommandLineOption config(
        QStringLiteral("config"),
        QStringLiteral("JSON array of device objects (keys mac, ip, netmask, gateway, "
                       "dhcp, name, name_hex, model, version, version_extra, user, password, "
                       "ignore_commands), each overriding the defaults for one device."),
        QStringLiteral("FILE"));
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Also report frames that no device takes (\"ignored\" events)."));
    const QCommandLineOption logRequests(QStringLiteral("log-requests"),
                                         QStringLiteral("Report every discovery request (\"discover\" events)."));
    const QCommandLineOption answerRequests(
        QStringLiteral("answer-requests"),
        QStringLiteral("Answer only the first N discovery requests, then none (default 0: every one)."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption stats(QStringLiteral("stats"),
                                   QStringLiteral("Report the size and time of every reply burst (\"burst\" events)."));
    const QCommandLineOption ignoreCommands(
        QStringLiteral("ignore-commands"),
        QStringLiteral("Take no command: set, reboot and restore are reported as \"ignored\" and not applied."));
    const QCommandLineOption pushRate(QStringLiteral("push-rate"),
                                      QStringLiteral("Also send N replies a second unasked, the devices in turn, to "
                                                     "the last requester (broadcast before the first request)."),
                                      QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption pushSeconds(QStringLiteral("push-seconds"),
                                         QStringLiteral("Stop the unasked replies after N seconds (default 0: never)."),
                                         QStringLiteral("N"), QStringLiteral("0"));
    // The default of 0 turns this off; the other timing options below also use 0 for their plain
    // behaviour.
    const QCommandLineOption junk(QStringLiteral("junk-ms"),
                                  QStringLiteral("Every N ms, send a stranger's 251-byte UDP frame from port 3999 to "
                                                 "port 4000, which passes a reply capture filter but is no reply."),
                                  QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption applyDelay(QStringLiteral("apply-delay-ms"),
                                        QStringLiteral("A set takes effect N ms after it arrives (default 0)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption nameFirst(QStringLiteral("name-first-ms"),
                                       QStringLiteral("A set applies the name at once and the addresses N ms later "
                                                      "(default 0: all at once)."),
                                       QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption revertAfter(QStringLiteral("revert-after-ms"),
                                         QStringLiteral("Undo an applied set N ms later, like a device that flaps "
                                                        "back (default 0: never)."),
                                         QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption twin(QStringLiteral("twin"),
                                  QStringLiteral("Give every device a twin that answers as the same MAC with the "
                                                 "factory record and takes no command."));
    const QCommandLineOption restoreRestarts(
        QStringLiteral("restore-restarts"),
        QStringLiteral("A restore restarts the device: silent for the reboot silence, then back with the factory "
                       "record."));
    // An option has to be in this list to be recognised; one declared above but left out would be
    // refused as unknown on the command line.
    parser.addOptions(
        {help,        version, iface,      count,         mac,          ip,    netmask,         gateway,
         dhcp,        name,    model,      deviceVersion, versionExtra, user,  password,        shortReply,
         delay,       silence, config,     verbose,       logRequests,  stats, ignoreCommands,  pushRate,
         pushSeconds, junk,    applyDelay, nameFirst,     revertAfter,  twin,  restoreRestarts, answerRequests});

    // Uses parse rather than process, which would print messages and exit by itself; this way the
    // caller chooses the stream and the exit code.
    if (!parser.parse(arguments)) {
        text = parser.errorText();
        return ParseOutcome::Error;
    }
    // Version and help are handled before the required interface is checked, so both work on their
    // own.
    if (parser.isSet(version)) {
        // Name and version are those the caller set on QCoreApplication beforehand. The line break
        // is added because the caller prints this text unchanged.
        text = QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion() +
               QLatin1Char('\n');
        return ParseOutcome::Help;
    }
    if (parser.isSet(help)) {
        text = parser.helpText();
        return ParseOutcome::Help;
    }
    if (!parser.positionalArguments().isEmpty()) {
        text = QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst());
        return ParseOutcome::Error;
    }
    // Filled step by step while checks can still fail; the caller's object is not touched until
    // the end.
    EmulatorOptions parsed;
    parsed.interfaceName = parser.value(iface);
    // A missing --interface and an empty one both give an empty string and are refused alike.
    if (parsed.interfaceName.isEmpty()) {
        text = QStringLiteral("--interface is required");
        return ParseOutcome::Error;
    }
    parsed.shortReply = parser.isSet(shortReply);
    parsed.verbose = parser.isSet(verbose);
    parsed.logRequests = parser.isSet(logRequests);
    parsed.stats = parser.isSet(stats);
    // An option that is not given yields its default text, here "0", which passes through the same
    // check as user input.
    if (!readCount(parser.value(delay), 0, kMaxMillis, parsed.delayMs)) {
        text = QStringLiteral("--delay-ms must be a whole number from 0 to %1").arg(kMaxMillis);
        return ParseOutcome::Error;
    }
    if (!readCount(parser.value(silence), 0, kMaxMillis, parsed.rebootSilenceMs)) {
        text = QStringLiteral("--reboot-silence-ms must be a whole number from 0 to %1").arg(kMaxMillis);
        return ParseOutcome::Error;
    }
    parsed.ignoreCommands = parser.isSet(ignoreCommands);
    parsed.twin = parser.isSet(twin);
    parsed.restoreRestarts = parser.isSet(restoreRestarts);
    // Pairs each option with a reference to its target, so readCount stores straight into parsed.
    // A further option with the same range needs only a new row.
    const struct {
        const QCommandLineOption& option;
        int& value;
    } times[] = {
        {applyDelay, parsed.applyDelayMs}, {nameFirst, parsed.nameFirstMs}, {revertAfter, parsed.revertAfterMs}};
    for (const auto& t : times) {
        if (!readCount(parser.value(t.option), 0, kMaxMillis, t.value)) {
            text = QStringLiteral("--%1 must be a whole number from 0 to %2")
                       .arg(t.option.names().constFirst())
                       .arg(kMaxMillis);
            return ParseOutcome::Error;
        }
    }
    if (!readCount(parser.value(pushRate), 0, kMaxPushRate, parsed.pushRate)) {
        text = QStringLiteral("--push-rate must be a whole number from 0 to %1").arg(kMaxPushRate);
        return ParseOutcome::Error;
    }
    // The limit is one day, 86400 seconds, which is 86,400,000 once turned into milliseconds.
    if (!readCount(parser.value(pushSeconds), 0, 24 * 3600, parsed.pushSeconds)) {
        text = QStringLiteral("--push-seconds must be a whole number from 0 to %1").arg(24 * 3600);
        return ParseOutcome::Error;
    }
    if (!readCount(parser.value(answerRequests), 0, kMaxRequests, parsed.answerRequests)) {
        text = QStringLiteral("--answer-requests must be a whole number from 0 to %1").arg(kMaxRequests);
        return ParseOutcome::Error;
    }
    if (!readCount(parser.value(junk), 0, kMaxMillis, parsed.junkMs)) {
        text = QStringLiteral("--junk-ms must be a whole number from 0 to %1").arg(kMaxMillis);
        return ParseOutcome::Error;
    }

    // The starting point for each device; the loop below copies it and changes only the copy.
    DeviceSettings base;
    if (!parseMac(parser.value(mac), base.mac)) {
        text = QStringLiteral("--mac \"%1\" is not a MAC address like 02:00:00:00:10:01").arg(parser.value(mac));
        return ParseOutcome::Error;
    }
    // Each row writes through its reference into base. The names in the messages come from the
    // options themselves, so they cannot drift apart.
    const struct {
        const QCommandLineOption& option;
        Ipv4Address& address;
    } addresses[] = {{ip, base.ip}, {netmask, base.netmask}, {gateway, base.gateway}};
    for (const auto& a : addresses) {
        if (!Ipv4Address::parse(parser.value(a.option), a.address)) {
            text = QStringLiteral("--%1 \"%2\" is not a dotted IPv4 address")
                       .arg(a.option.names().constFirst(), parser.value(a.option));
            return ParseOutcome::Error;
        }
    }
    // Applies to all devices, yet a config entry can still set dhcp to false for one of them.
    base.dhcp = parser.isSet(dhcp);
    base.name = parser.value(name);
    base.model = parser.value(model);
    base.version = parser.value(deviceVersion);
    base.versionExtra = parser.value(versionExtra);
    // Asking isSet keeps an explicitly empty user name apart from one that was not given; only the
    // latter gets the default.
    base.user = parser.isSet(user) ? parser.value(user) : QStringLiteral("admin");
    base.password = parser.isSet(password) ? parser.value(password) : QStringLiteral("admin");

    QJsonArray configured;
    // readConfig has already put its message into text when it fails.
    if (parser.isSet(config) && !readConfig(parser.value(config), configured, text))
        return ParseOutcome::Error;
    // One device for each config entry, or a single one without a config file; --count can replace
    // this below.
    int devices = configured.isEmpty() ? 1 : int(configured.size());
    if (parser.isSet(count)) {
        if (!readCount(parser.value(count), 1, kMaxDevices, devices)) {
            text = QStringLiteral("--count must be a whole number from 1 to %1").arg(kMaxDevices);
            return ParseOutcome::Error;
        }
        // A smaller count would silently drop entries. A larger one is fine: with 3 entries and a
        // count of 5, devices 4 and 5 run on the shifted defaults alone.
        if (devices < configured.size()) {
            text = QStringLiteral("--config lists %1 devices but --count is %2").arg(configured.size()).arg(devices);
            return ParseOutcome::Error;
        }
    }
    // Tests the last address of the row, base plus devices minus 1. Starting at FF:FF:FF:FF:FF:FE,
    // one device fits, while a second would land on the broadcast address. The room is required
    // even if config entries replace these addresses.
    if (macKey(base.mac) + quint64(devices - 1) > kLastUnicastMac) {
        text = QStringLiteral("--mac leaves no room for %1 consecutive addresses").arg(devices);
        return ParseOutcome::Error;
    }
    if (quint64(base.ip.number()) + quint64(devices - 1) > 0xFFFFFFFFull) {
        text = QStringLiteral("--ip leaves no room for %1 consecutive addresses").arg(devices);
        return ParseOutcome::Error;
    }

    std::set<quint64> macs;
    for (int i = 0; i < devices; ++i) {
        DeviceSettings settings = base;
        settings.mac = macFromKey(macKey(base.mac) + quint64(i));
        settings.ip = Ipv4Address::fromNumber(base.ip.number() + quint32(i));
        // Several devices become Device-1, Device-2 and so on, while a single one keeps the plain
        // name. A name from the config file replaces the whole text, suffix included.
        if (devices > 1)
            settings.name = base.name + QStringLiteral("-%1").arg(i + 1);
        QString error;
        // Comes after the shifted defaults so that the file has the last word; devices past the
        // end of the array skip it.
        if (i < configured.size() && !applyConfig(configured.at(i).toObject(), settings, error)) {
            text = QStringLiteral("%1: device %2: %3").arg(parser.value(config)).arg(i + 1).arg(error);
            return ParseOutcome::Error;
        }
        // Only a config entry can bring this address in, since the range check above keeps the
        // consecutive ones below it.
        if (settings.mac == wire::kBroadcastMac) {
            text = QStringLiteral("device %1: the broadcast address is no device MAC").arg(i + 1);
            return ParseOutcome::Error;
        }
        // Consecutive addresses cannot clash with each other, but a config entry can: if entry 1
        // takes 02:00:00:00:10:02 and entry 2 names no MAC, device 2 gets the same address by
        // default and is reported. Only MACs must be unique; IPv4 addresses may repeat.
        if (!macs.insert(macKey(settings.mac)).second) {
            text = QStringLiteral("device %1: MAC %2 is used twice").arg(i + 1).arg(macText(settings.mac));
            return ParseOutcome::Error;
        }
        cmd_info info;
        if (!toRecord(settings, info, error)) {
            text = QStringLiteral("device %1: %2").arg(i + 1).arg(error);
            return ParseOutcome::Error;
        }
        // The two lists grow together, so the same index stands for the same device in both;
        // DeviceSet is given them as a pair.
        parsed.devices.push_back(info);
        parsed.ignoring.push_back(settings.ignoreCommands);
    }
    // Reached only when all checks have passed, which is what leaves the caller's options
    // unchanged after an error, help or version.
    options = std::move(parsed);
    return ParseOutcome::Run;
}

} // namespace devemu
