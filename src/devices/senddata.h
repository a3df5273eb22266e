// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QString>

struct cmd_info;

// One device as the window shows it; the window reads the fields by position, so their order is fixed.
struct senddata {
    QString mac;
    QString ip;
    QString netmask;
    QString gateway;
    QString version;
    QString device_name;
    QString model_number;
    QString ip_mode;
    QString user_name;
    QString user_password;
    QString version_extra;
};
Q_DECLARE_METATYPE(senddata)

// The bytes of a fixed-size field up to its first NUL or the end of the field; and those bytes read
// as UTF-8.
QByteArray fieldBytes(const char* field, int size);
QString utf8Field(const char* field, int size);
// A record's version, each byte one Latin-1 character, NULs included; and its model number, each
// byte one Latin-1 character, without the NULs.
QString versionField(const cmd_info& info);
QString modelField(const cmd_info& info);

// The display texts of a reply record: hexadecimal MAC, dotted addresses, Latin-1 version and model
// number, UTF-8 texts cut at their first NUL.
senddata senddataFromInfo(const cmd_info& info);
