// SPDX-License-Identifier: GPL-3.0-or-later
#include "hookchild.h"

#include "cli.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hookchild {

namespace {

// Landlock, as the kernel's interface has it; the system's headers may predate some of it.
#ifdef SYS_landlock_create_ruleset
constexpr long kCreateRuleset = SYS_landlock_create_ruleset;
constexpr long kAddRule = SYS_landlock_add_rule;
constexpr long kRestrictSelf = SYS_landlock_restrict_self;
#else
constexpr long kCreateRuleset = 444;
constexpr long kAddRule = 445;
constexpr long kRestrictSelf = 446;
#endif
constexpr unsigned int kRulesetVersion = 1U << 0;
constexpr int kRulePathBeneath = 1;

struct RulesetAttr {
    quint64 handledFs = 0;
    quint64 handledNet = 0;
    quint64 scoped = 0; // version 6
};
struct __attribute__((packed)) PathBeneathAttr {
    quint64 allowed;
    qint32 parentFd;
};

constexpr quint64 kExecute = 1ULL << 0;
constexpr quint64 kWriteFile = 1ULL << 1;
constexpr quint64 kReadFile = 1ULL << 2;
constexpr quint64 kReadDir = 1ULL << 3;
constexpr quint64 kFirstVersion = (1ULL << 13) - 1; // execute … make-symlink
constexpr quint64 kRefer = 1ULL << 13;              // version 2
constexpr quint64 kTruncate = 1ULL << 14;           // version 3
constexpr quint64 kScopeSignal = 1ULL << 1;         // version 6

#ifndef CLOSE_RANGE_CLOEXEC
constexpr unsigned int kCloseRangeCloexec = 1U << 2;
#else
constexpr unsigned int kCloseRangeCloexec = CLOSE_RANGE_CLOEXEC;
#endif

// The architectures whose system calls a hook may make: the native one and, where there is one, the
// 32-bit one beside it (i386 and 32-bit ARM number setsid 66 and setpgid 57 alike).
#if defined(__x86_64__)
constexpr quint32 kNativeArch = AUDIT_ARCH_X86_64;
constexpr quint32 kCompatArch = AUDIT_ARCH_I386;
constexpr quint32 kX32Bit = 0x40000000U; // x32 calls are native ones with this bit
#elif defined(__aarch64__)
constexpr quint32 kNativeArch = AUDIT_ARCH_AARCH64;
constexpr quint32 kCompatArch = AUDIT_ARCH_ARM;
constexpr quint32 kX32Bit = 0;
#endif
constexpr quint32 kCompatSetsid = 66;
constexpr quint32 kCompatSetpgid = 57;

// A seccomp filter under which setsid and setpgid succeed and do nothing: a hook and whatever it
// starts stay in the hook's process group, which one kill ends whole, however fast its members
// start others. (Ended one by one, a relay of processes that each start the next and end is always
// a step ahead.) Empty where this architecture is not known here.
QByteArray sessionFilter()
{
#if defined(__x86_64__) || defined(__aarch64__)
    QVector<sock_filter> program;
    QVector<int> toNothing;
    const auto load = [&](quint32 offset) { program.append(sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); };
    const auto nothingIf = [&](quint32 call) {
        toNothing.append(program.size());
        program.append(sock_filter BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 0));
    };
    const auto allow = [&] { program.append(sock_filter BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)); };
    load(offsetof(seccomp_data, arch));
    const int native = program.size();
    program.append(sock_filter BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kNativeArch, 0, 0));
    load(offsetof(seccomp_data, nr));
    nothingIf(SYS_setsid);
    nothingIf(SYS_setpgid);
    if (kX32Bit != 0) {
        nothingIf(kX32Bit | SYS_setsid);
        nothingIf(kX32Bit | SYS_setpgid);
    }
    allow();
    program[native].jf = quint8(program.size() - native - 1);
    const int compat = program.size();
    program.append(sock_filter BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kCompatArch, 0, 0));
    load(offsetof(seccomp_data, nr));
    nothingIf(kCompatSetsid);
    nothingIf(kCompatSetpgid);
    allow();
    program[compat].jf = quint8(program.size() - compat - 2); // the allow just above
    // An error number of 0: the call returns 0, as if it had been done.
    program.append(sock_filter BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0));
    for (int at : qAsConst(toNothing))
        program[at].jt = quint8(program.size() - at - 2);
    return QByteArray(reinterpret_cast<const char*>(program.constData()), int(program.size() * sizeof(sock_filter)));
#else
    return QByteArray();
#endif
}

struct Inode {
    dev_t device;
    ino_t inode;
    bool operator==(const Inode& other) const { return device == other.device && inode == other.inode; }
};

bool inodeOf(const QString& path, Inode& place)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    place = Inode{info.st_dev, info.st_ino};
    return true;
}

// The folders on the way to `path`, from "/" on, without `path` itself.
QStringList ancestors(const QString& path)
{
    QStringList folders;
    QString at = path;
    while (at != QLatin1String("/") && !at.isEmpty()) {
        at = QFileInfo(at).path();
        folders.prepend(at);
    }
    return folders;
}

// Allows everything the ruleset handles beneath every entry of the folders on the way to the kept
// ones, but none of the kept ones, nor anything that is the same folder under another name.
void addRules(int ruleset, quint64 handled, quint64 fileRights, const QStringList& kept)
{
    QSet<QString> keptPaths;
    QSet<QString> way;
    QVector<Inode> avoided;
    for (const QString& given : kept) {
        for (const QString& path :
             {QDir::cleanPath(QDir::current().absoluteFilePath(given)), QFileInfo(given).canonicalFilePath()}) {
            if (path.isEmpty())
                continue;
            keptPaths.insert(path);
            for (const QString& folder : ancestors(path))
                way.insert(folder);
        }
    }
    for (const QString& path : keptPaths | way) {
        Inode place{};
        if (inodeOf(path, place))
            avoided.append(place);
    }
    // Listing folders may be done anywhere, the kept ones too: it shows names, not contents.
    const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root >= 0) {
        PathBeneathAttr rule{kReadDir, root};
        ::syscall(kAddRule, ruleset, kRulePathBeneath, &rule, 0);
        ::close(root);
    }
    for (const QString& folder : way) {
        if (keptPaths.contains(folder))
            continue;
        DIR* listing = ::opendir(QFile::encodeName(folder).constData());
        if (!listing)
            continue; // nothing beneath a folder that cannot be listed is allowed
        const int folderFd = ::dirfd(listing);
        while (const dirent* entry = ::readdir(listing)) {
            const QString name = QFile::decodeName(entry->d_name);
            if (name == QLatin1String(".") || name == QLatin1String(".."))
                continue;
            const QString path =
                folder == QLatin1String("/") ? QString(folder + name) : QString(folder + QLatin1Char('/') + name);
            if (keptPaths.contains(path) || way.contains(path))
                continue;
            const int fd = ::openat(folderFd, entry->d_name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                continue;
            struct stat info {};
            // A symbolic link leads to a place that has rules of its own; a folder that is a kept
            // one, or one on the way to it, mounted a second time must not open it.
            if (::fstat(fd, &info) == 0 && !S_ISLNK(info.st_mode) &&
                !avoided.contains(Inode{info.st_dev, info.st_ino})) {
                PathBeneathAttr rule{S_ISDIR(info.st_mode) ? handled : fileRights, fd};
                ::syscall(kAddRule, ruleset, kRulePathBeneath, &rule, 0);
            }
            ::close(fd);
        }
        ::closedir(listing);
    }
}

[[noreturn]] void refuse(const QByteArray& why) noexcept
{
    if (!why.isEmpty()) {
        ssize_t ignored = ::write(STDERR_FILENO, why.constData(), size_t(why.size()));
        (void)ignored;
    }
    ::_exit(126);
}

bool capabilitiesClear() noexcept
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const auto& half : data) {
        if (half.effective || half.permitted || half.inheritable)
            return false;
    }
    return true;
}

// Parses a decimal number of a directory entry's name; -1 when it is none.
long number(const char* text) noexcept
{
    long value = 0;
    if (*text == '\0')
        return -1;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9')
            return -1;
        value = value * 10 + (*text - '0');
    }
    return value;
}

// Marks every descriptor above 2 to be closed at exec: the ones the fork copied are the program's
// (captures, history, the journal's), and Qt's own report pipe must stay open until exec.
void closeAboveTwoAtExec(unsigned int limit) noexcept
{
    if (::syscall(SYS_close_range, 3U, ~0U, kCloseRangeCloexec) == 0)
        return;
    const int folder = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        alignas(8) char buffer[4096];
        long got = 0;
        while ((got = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer)) > 0) {
            // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
            for (long at = 0; at + 19 < got;) {
                unsigned short length = 0;
                std::memcpy(&length, buffer + at + 16, sizeof length);
                if (length == 0)
                    break;
                const long fd = number(buffer + at + 19);
                if (fd > 2 && fd != folder)
                    ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
                at += length;
            }
        }
        ::close(folder);
        if (got == 0)
            return;
    }
    for (unsigned int fd = 3; fd < limit; ++fd)
        ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
}

} // namespace

Confinement::Confinement(const QStringList& keptAway) : m_parent(::getpid())
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0)
        m_descriptorLimit = unsigned(qBound<rlim_t>(3, limit.rlim_cur, 1U << 20));
    // Written by the child on its standard error, which the log names after the hook.
    m_capabilitiesKept =
        (Cli::tr("the watch cannot clear this hook's capabilities here; it is not run") + QLatin1Char('\n')).toUtf8();
    m_rulesRefused = (Cli::tr("Landlock refused this hook's rules; it is not run") + QLatin1Char('\n')).toUtf8();
    m_groupRefused = (Cli::tr("the watch cannot keep what this hook starts in its process group here; it is not run") +
                      QLatin1Char('\n'))
                         .toUtf8();
    if (::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) >= 0)
        m_sessionFilter = sessionFilter();
    if (m_sessionFilter.isEmpty())
        m_shortfalls << Cli::tr("what a hook starts in a session of its own may outlive it: this system cannot keep "
                                "it in the hook's process group");

    const long version = ::syscall(kCreateRuleset, nullptr, 0, kRulesetVersion);
    RulesetAttr attr;
    quint64 fileRights = kExecute | kWriteFile | kReadFile;
    if (version >= 1 && !keptAway.isEmpty()) {
        attr.handledFs = kFirstVersion | (version >= 2 ? kRefer : 0) | (version >= 3 ? kTruncate : 0);
        fileRights |= version >= 3 ? kTruncate : 0;
    }
    if (version >= 6)
        attr.scoped = kScopeSignal;
    if (!keptAway.isEmpty() && version < 1)
        m_shortfalls << Cli::tr("hooks can read and change %1: this system has no Landlock to keep them out")
                            .arg(keptAway.join(QStringLiteral(", ")));
    if (attr.handledFs == 0 && attr.scoped == 0)
        return;
    m_ruleset = int(::syscall(kCreateRuleset, &attr, sizeof attr, 0));
    if (m_ruleset < 0) {
        if (!keptAway.isEmpty())
            m_shortfalls << Cli::tr("hooks can read and change %1: Landlock refused the rules (%2)")
                                .arg(keptAway.join(QStringLiteral(", ")), QString::fromLocal8Bit(::strerror(errno)));
        return;
    }
    ::fcntl(m_ruleset, F_SETFD, FD_CLOEXEC);
    if (attr.handledFs != 0)
        addRules(m_ruleset, attr.handledFs, fileRights, keptAway);
}

Confinement::~Confinement()
{
    if (m_ruleset >= 0)
        ::close(m_ruleset);
}

void Confinement::enter() const noexcept
{
    ::setsid();
    // Handlers are reset by exec, but a mask and ignored signals would be inherited.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP)
            ::sigaction(signal, &standard, nullptr);
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (::getppid() != m_parent)
        ::_exit(126);
    // Without CAP_SETPCAP the bounding set stays as it is; what follows empties the rest.
    for (int capability = 0; capability < 64; ++capability)
        ::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        refuse(m_capabilitiesKept);
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        refuse(m_capabilitiesKept);
    if (m_ruleset >= 0 && ::syscall(kRestrictSelf, m_ruleset, 0) != 0)
        refuse(m_rulesRefused);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct empty[2] = {};
    ::syscall(SYS_capset, &header, empty);
    if (!capabilitiesClear())
        refuse(m_capabilitiesKept);
    if (!m_sessionFilter.isEmpty()) {
        sock_fprog filter{static_cast<unsigned short>(size_t(m_sessionFilter.size()) / sizeof(sock_filter)),
                          reinterpret_cast<sock_filter*>(const_cast<char*>(m_sessionFilter.constData()))};
        if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) != 0)
            refuse(m_groupRefused);
    }
    closeAboveTwoAtExec(m_descriptorLimit);
}

bool becomeSubreaper()
{
    return ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
}

namespace {

bool readStat(pid_t pid, Child& child)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = file.readAll();
    // "pid (name) state ppid pgrp session … starttime (22nd) …"; the name may hold anything.
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 20)
        return false;
    child.pid = pid;
    child.ended = fields.at(0) == "Z";
    child.group = pid_t(fields.at(2).toInt());
    child.session = pid_t(fields.at(3).toInt());
    child.startTicks = fields.at(19).toULongLong();
    return true;
}

pid_t parentOf(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    const int close = stat.lastIndexOf(')');
    const QList<QByteArray> fields = close < 0 ? QList<QByteArray>() : stat.mid(close + 2).split(' ');
    return fields.size() > 1 ? pid_t(fields.at(1).toInt()) : 0;
}

} // namespace

QVector<Child> children()
{
    QVector<pid_t> pids;
    bool listed = false;
    // Each thread has its own list: a child is listed under the thread that started it, an orphan
    // under whichever thread took it in.
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        listed = true;
        for (const QByteArray& word : file.readAll().split(' ')) {
            bool ok = false;
            const pid_t pid = pid_t(word.trimmed().toInt(&ok));
            if (ok && pid > 0 && !pids.contains(pid))
                pids.append(pid);
        }
    }
    if (!listed) {
        // A kernel without those lists: every process's parent, as far as /proc shows them.
        const pid_t self = ::getpid();
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool ok = false;
            const pid_t pid = pid_t(entry.toInt(&ok));
            if (ok && parentOf(pid) == self)
                pids.append(pid);
        }
    }
    QVector<Child> found;
    for (pid_t pid : pids) {
        Child child;
        if (readStat(pid, child))
            found.append(child);
    }
    return found;
}

quint64 ticksPerSecond()
{
    const long ticks = ::sysconf(_SC_CLK_TCK);
    return ticks > 0 ? quint64(ticks) : 100;
}

quint64 ticksNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return quint64(now.tv_sec) * ticksPerSecond() + quint64(now.tv_nsec) * ticksPerSecond() / 1000000000ULL;
}

bool endAndReap(const Child& child)
{
    if (!child.ended) {
        // A group it leads is in its own session, never this program's: only what hooks started.
        if (child.group == child.pid)
            ::kill(-child.pid, SIGKILL);
        ::kill(child.pid, SIGKILL);
    }
    int status = 0;
    return ::waitpid(child.pid, &status, WNOHANG) == child.pid;
}

} // namespace hookchild
