// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

// Where history is kept: the file given (--history), else $QUILLSCOPE_HISTORY, else
// $STATE_DIRECTORY/history.sqlite (a service's own folder), else
// $XDG_DATA_HOME/Quillscope/history.sqlite, else ~/.local/share/Quillscope/history.sqlite.
// `environment` gives a variable's value (null or empty when it is not set).
QString historyPath(const QString& given, const std::function<QString(const char*)>& environment);
