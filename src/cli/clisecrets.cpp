// SPDX-License-Identifier: GPL-3.0-or-later
#include "clisecrets.h"

#include "console.h"
#include "planfile.h"

#include <QFile>

bool readPassword(Console& console, const QString& file, const QString& user, QString& secret, int& status)
{
    CliContext& context = console.context();
    if (!file.isEmpty()) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            status = console.fail(
                cliexit::kBadFile,
                Cli::tr("cannot read the password file %1: %2").arg(planfile::quoteInput(file), in.errorString()));
            return false;
        }
        QByteArray line = in.readLine(4096);
        // Strips LF and CRLF endings alike: "abc\r\n" gives "abc". Spaces stay, since they may
        // belong to the password, and an empty first line yields an empty password, not an error.
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        secret = QString::fromUtf8(line);
        // Overwrites the bytes just read; the decoded copy in `secret` is separate and keeps its
        // value.
        line.fill('\0');
        return true;
    }
    if (context.environment) {
        const QString fromEnvironment = context.environment("QUILLSCOPE_PASSWORD");
        // Tests for null, not for empty, so a non-null empty value counts as a password and stops
        // the search.
        if (!fromEnvironment.isNull()) {
            secret = fromEnvironment;
            return true;
        }
    }
    if (context.askSecret && context.askSecret(Cli::tr("Password for %1: ").arg(user), secret))
        return true;
    // A prompt ended by an interrupt must not be reported as a missing password.
    if (console.interrupted()) {
        status = cliexit::kInterrupted;
        return false;
    }
    status = console.usage(Cli::tr("no password: give --password-file FILE, set QUILLSCOPE_PASSWORD, or run on a "
                                   "terminal to be asked"));
    return false;
}
