// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli.h"

#include <QString>
#include <QTextStream>

// What every command talks through: results to standard output, diagnostics to standard error, and
// whether the user asked the program to stop.
class Console {
public:
    explicit Console(CliContext& context) : m_context(context) {}

    QTextStream& out() { return *m_context.out; }
    QTextStream& err() { return *m_context.err; }
    CliContext& context() { return m_context; }

    // Prints "quillscope-cli: message" on standard error, one line, terminal-safe, and returns status.
    int fail(int status, const QString& message);
    // Says "quillscope-cli: text" on standard error, one line, terminal-safe; on the journal it
    // starts with its priority (clipriority), so nothing a text holds can change how it is filed.
    void say(int priority, const QString& text);
    int usage(const QString& message) { return fail(cliexit::kUsage, message); }

    bool interrupted() const { return m_context.interrupted && m_context.interrupted(); }

    // Flushes standard output; false once a write to it failed.
    bool outputOk();
    // The status a command ends with: its own, unless its output could not be written; then that is
    // said on standard error (13), or nothing is said when the reader went away (141).
    int finish(int status);

private:
    CliContext& m_context;
};
