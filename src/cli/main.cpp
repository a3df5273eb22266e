// SPDX-License-Identifier: GPL-3.0-or-later
// quillscope-cli: discovery and configuration from a terminal.
#include "cli.h"
#include "displaytext.h"
#include "journalstream.h"
#include "outputdevice.h"
#include "secretprompt.h"

#include <QCoreApplication>
#include <QTextCodec>
#include <QTextStream>
#include <QTranslator>

#include <atomic>
#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace {

std::atomic<bool> g_interrupted{false};
// Standard error is the journal: every line it gets starts with its priority.
bool g_errorsToJournal = false;

extern "C" void onSignal(int)
{
    g_interrupted.store(true);
    // Should stopping hang, a second signal ends the program at once.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGINT, &fallback, nullptr);
    sigaction(SIGTERM, &fallback, nullptr);
}

// True when the user's locale asks for Chinese messages (LC_ALL, then LC_MESSAGES, then LANG).
bool localeAsksForChinese()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty())
            return value.startsWith("zh");
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    // The system's zone, read once: without TZ the C library looks at /etc/localtime again for every
    // time it turns local, which is most of the cost of writing out a long history.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    // The engine's debug lines are for developers; a command's output is its own.
    g_errorsToJournal = isJournalStream(STDERR_FILENO);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtDebugMsg || type == QtInfoMsg)
            return;
        const char* priority = !g_errorsToJournal ? "" : type == QtWarningMsg ? "<4>" : "<3>";
        std::fprintf(stderr, "%squillscope-cli: %s\n", priority, terminalText(message).toUtf8().constData());
    });
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillscope-cli"));
    // Arguments, the environment, the prompt and file names are UTF-8 whatever the locale says (cron
    // and service units run with LANG=C), as the window sets for itself.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    // The English catalogue gives counted texts their plural forms ("1 event", "2 events").
    QTranslator catalogue;
    if (catalogue.load(localeAsksForChinese() ? QStringLiteral(":/chinese.qm") : QStringLiteral(":/english.qm")))
        QCoreApplication::installTranslator(&catalogue);
    // Without SA_RESTART: a signal also ends a read in progress (the password prompt).
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // Written through a device that keeps the system's reason for a failed write. A closed pipe is
    // an error that ends the command quietly, after it has cleaned up, rather than a signal.
    std::signal(SIGPIPE, SIG_IGN);
    OutputDevice stdoutDevice(STDOUT_FILENO);
    QTextStream out(&stdoutDevice);
    QTextStream err(stderr);
    out.setCodec("UTF-8");
    err.setCodec("UTF-8");
    CliContext context;
    context.out = &out;
    context.err = &err;
    context.environment = [](const char* name) {
        return qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : QString();
    };
    context.askSecret = [](const QString& prompt, QString& secret) { return promptSecret(prompt, secret); };
    context.interrupted = [] { return g_interrupted.load(); };
    context.programPath = QCoreApplication::applicationFilePath();
    context.outputFailure = [&stdoutDevice] { return stdoutDevice.failure(); };
    context.outputClosed = [&stdoutDevice] { return stdoutDevice.readerGone(); };
    context.errorsToJournal = g_errorsToJournal;
    const int status = runCli(QCoreApplication::arguments(), context);
    err.flush();
    return status;
}
