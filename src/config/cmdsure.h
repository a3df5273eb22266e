// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QString>

// The texts of the selected table row, as handed to the configuration dialog.
struct cmd_sure {
    QString mac;
    QString ip;
    QString netmask;
    QString gateway;
    QString version;
    QString device_name;
    QString model_number;
    QString spare;
};
Q_DECLARE_METATYPE(cmd_sure)
