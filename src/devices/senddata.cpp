// SPDX-License-Identifier: GPL-3.0-or-later
#include "senddata.h"

#include "cmdinfo.h"
#include "frame.h"

// Turns the fixed-size fields of a reply record into display text. The length is always passed
// along, because a field filled to its end has no NUL to stop at. Names and other free texts are
// cut at the first NUL, while version and model number are read over their full size.
QByteArray fieldBytes(const char* field, int size)
{
    int length = 0;
    while (length < size && field[length] != '\0')
        ++length;
    return QByteArray(field, length);
}

QString utf8Field(const char* field, int size)
{
    return QString::fromUtf8(fieldBytes(field, size));
}

QString versionField(const cmd_info& info)
{
    return QString::fromLatin1(info.version, int(sizeof info.version));
}

QString modelField(const cmd_info& info)
{
    QString model = QString::fromLatin1(info.model_number, int(sizeof info.model_number));
    // Text behind a NUL is kept and closed up: 'A', NUL, 'B' gives "AB", where fieldBytes would
    // give "A".
    model.remove(QChar(0));
    return model;
}

senddata senddataFromInfo(const cmd_info& info)
{
    senddata d;
    d.mac = macText(macFromBytes(info.mac));
    d.ip = dottedText(info.ip);
    d.netmask = dottedText(info.netmask);
    d.gateway = dottedText(info.gateway);
    d.version = versionField(info);
    d.device_name = utf8Field(info.device_name, int(sizeof info.device_name));
    d.model_number = modelField(info);
    d.ip_mode = info.ip_mode == 1 ? QStringLiteral("DHCP") : QStringLiteral("Static IP");
    d.user_name = utf8Field(info.user_name, int(sizeof info.user_name));
    d.user_password = utf8Field(info.user_password, int(sizeof info.user_password));
    d.version_extra = utf8Field(info.version_extra, int(sizeof info.version_extra));
    return d;
}
