// SPDX-License-Identifier: GPL-3.0-or-later
#include "startup.h"

#include "version.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTranslator>
#include <QWidget>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {
// Lives until the process ends; it is never removed from the application.
QTranslator* translator = nullptr;

#ifdef Q_OS_UNIX
// Connected sockets that carry a signal into the event loop: the handler writes to element 0 and
// the notifier reads from element 1. They are global because a signal handler is passed nothing
// but the signal number.
int signalPipe[2] = {-1, -1};

// Can interrupt the program at any point, so it keeps to the few calls POSIX permits in a handler
// and leaves closing the window to the lambda in closeOnTerminationSignals.
void onTerminationSignal(int)
{
    // write and sigaction may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[0], &byte, 1);
    // The first signal asks for a normal close; should closing hang, the next one ends the program.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGINT, &fallback, nullptr);
    sigaction(SIGTERM, &fallback, nullptr);
    errno = saved;
}
#endif
} // namespace

void prepareApplication()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
}

QRect mainWindowGeometry(const QSize& screen)
{
    // On a 1366 x 768 screen this gives 1024 x 576 at x = 171 and y = 71: of the 192 spare rows,
    // dividing by 2.7 puts 71 above and 121 below.
    const int width = (3 * screen.width()) / 4;
    const int height = (3 * screen.height()) / 4;
    const int x = (screen.width() - width) / 2;
    const int y = static_cast<int>((screen.height() - height) / 2.7);
    return QRect(x, y, width, height);
}

void installEnglishCatalogue(QCoreApplication& app)
{
    if (!translator)
        translator = new QTranslator;
    translator->load(QStringLiteral(":/english.qm"));
    app.installTranslator(translator);
}

void closeOnTerminationSignals(QWidget* window)
{
#ifdef Q_OS_UNIX
    // On failure no handler has been installed yet, so both signals keep the action they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window, notifier] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[1], &byte, 1);
        // SIGTERM can interrupt the handler of SIGINT before the defaults are back, and so leave
        // two bytes; switching the notifier off starts the close only once.
        notifier->setEnabled(false);
        window->close();
        // Leaves every event loop, also that of a dialog still open (a file dialog has no parent and
        // would keep the program alive after its window closed).
        QCoreApplication::quit();
    });
    // Installed last, once the sockets and the notifier exist, so the handler has somewhere to
    // write and something that listens.
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#else
    Q_UNUSED(window)
#endif
}

bool answeredInformationOption(int argc, char* argv[])
{
    // Arguments are tried in the order given and the first match is answered, so "-h -v" prints
    // the help alone.
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--version" || argument == "-v") {
            std::printf("quillscope %s\n", QS_VERSION);
            return true;
        }
        if (argument == "--help" || argument == "-h") {
            std::fputs("Usage: quillscope [options]\n"
                       "\n"
                       "Finds the managed devices on the local Ethernet segment, lists them in a window, and\n"
                       "changes their IP settings after signing in with the credentials each device reports.\n"
                       "Capture needs root, or the CAP_NET_RAW and CAP_NET_ADMIN capabilities.\n"
                       "\n"
                       "Options:\n"
                       "  -h, --help        Show this help.\n"
                       "  -v, --version     Show the version.\n"
                       "  --history <FILE>  Keep history in FILE (default: $QUILLSCOPE_HISTORY, else\n"
                       "                    ~/.local/share/Quillscope/history.sqlite).\n"
                       "  --no-history      Keep no history in this run.\n"
                       "\n"
                       "The options of Qt's own applications apply too, such as -platform and -style.\n",
                       stdout);
            return true;
        }
    }
    return false;
}

WindowHistory windowHistoryOf(const QStringList& arguments)
{
    WindowHistory choice;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // The value after --history is skipped, so "--history --no-history" names a file and does
        // not turn history off. When a file is given twice the last one counts; mid(10) cuts the
        // ten characters of "--history=". Other arguments are passed over.
        if (argument == QLatin1String("--no-history"))
            choice.off = true;
        else if (argument == QLatin1String("--history") && i + 1 < arguments.size())
            choice.file = arguments.at(++i);
        else if (argument.startsWith(QLatin1String("--history=")))
            choice.file = argument.mid(10);
    }
    return choice;
}
