// SPDX-License-Identifier: GPL-3.0-or-later
#include "historypath.h"

#include <QDir>

// Picks the history file's path by trying the sources in a fixed order, the first usable one
// winning. It only builds the path and creates nothing.
QString historyPath(const QString& given, const std::function<QString(const char*)>& environment)
{
    if (!given.isEmpty())
        return given;
    // An empty function object counts as an environment with nothing set.
    const auto variable = [&](const char* name) { return environment ? environment(name) : QString(); };
    if (!variable("QUILLSCOPE_HISTORY").isEmpty())
        return variable("QUILLSCOPE_HISTORY");
    // A service unit's StateDirectory= may name several folders, separated by colons: the first.
    if (!variable("STATE_DIRECTORY").isEmpty())
        return QDir(variable("STATE_DIRECTORY").section(QLatin1Char(':'), 0, 0))
            .filePath(QStringLiteral("history.sqlite"));
    QString data = variable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG rules ask, and the home folder is used.
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir(variable("HOME").isEmpty() ? QDir::homePath() : variable("HOME"))
                   .filePath(QStringLiteral(".local/share"));
    return QDir(data).filePath(QStringLiteral("Quillscope/history.sqlite"));
}
