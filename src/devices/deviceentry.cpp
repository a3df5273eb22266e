// SPDX-License-Identifier: GPL-3.0-or-later
#include "deviceentry.h"

#include "senddata.h"

// Makes the text anew from the latest record at each call, passing each field's own size as its
// limit.
QString device_entry::userName() const
{
    return utf8Field(info.user_name, int(sizeof info.user_name));
}

QString device_entry::userPassword() const
{
    return utf8Field(info.user_password, int(sizeof info.user_password));
}
