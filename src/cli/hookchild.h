// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <sys/types.h>

// What a hook's process gives up between fork and exec, and the processes hooks leave behind. A
// hook is less trusted than the program that runs it: it gets none of its capabilities, none of
// its descriptors, and (where the kernel has Landlock) no way into the folders it keeps.
namespace hookchild {

class Confinement {
public:
    // Prepares everything the child will need, so that only async-signal-safe calls remain after
    // the fork: a Landlock ruleset that keeps hooks out of `keptAway` (folders, with or without
    // symbolic links in their paths; none: no such rules) and from signalling this program, and the
    // messages the child may have to write.
    explicit Confinement(const QStringList& keptAway);
    ~Confinement();
    Confinement(const Confinement&) = delete;
    Confinement& operator=(const Confinement&) = delete;

    // In the child, after fork and before exec; async-signal-safe only. A session of its own, no
    // signal blocked, killed when this program dies, no capability in any set (the bounding set
    // too where this process may change it), no gaining of privileges on exec (set-user-ID,
    // file capabilities), the Landlock rules, setsid and setpgid made to do nothing (so all it
    // starts stays in its process group), and every descriptor above 2 closed at exec. What
    // cannot be done is written on standard error, and the child ends with status 126.
    void enter() const noexcept;

    // What this system cannot keep from hooks (empty when nothing): each said once, as a warning.
    QStringList shortfalls() const { return m_shortfalls; }

private:
    int m_ruleset = -1;
    pid_t m_parent = 0;
    unsigned int m_descriptorLimit = 1024;
    QByteArray m_capabilitiesKept;
    QByteArray m_rulesRefused;
    QByteArray m_groupRefused;
    QByteArray m_sessionFilter; // seccomp instructions
    QStringList m_shortfalls;
};

// Makes this process the parent of every descendant whose own parent ends, so what a hook leaves
// behind can be found and ended. False where the system cannot. (Not the service's cgroup: the
// unit keeps the cgroup tree read-only, a delegated subtree would be the hooks' own to leave, as
// they run as the same user, and a watch run by hand has none.)
bool becomeSubreaper();

// A child of this process, as /proc tells it.
struct Child {
    pid_t pid = 0;
    pid_t session = 0;
    pid_t group = 0;
    quint64 startTicks = 0; // clock ticks after boot
    bool ended = false;     // a zombie, waiting to be reaped
};
QVector<Child> children();

// The clock of the children's start times: ticks after boot, and ticks a second.
quint64 ticksNow();
quint64 ticksPerSecond();

// Kills a child (and the process group it leads) and reaps it once it has ended; true when reaped.
// Only for children that no one else waits for.
bool endAndReap(const Child& child);

} // namespace hookchild
