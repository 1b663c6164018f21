#pragma once

#include <QString>

#include <optional>

// A path that reaches its file through a process's own links in /proc (its working
// folder "cwd", its "root", its open files "fd") names whatever that process holds at
// the moment it is read, not a place of the file system: "/proc/self/cwd/x.elf" is
// x.elf in the folder the program happened to be started in.
struct ProcessLinkPath
{
    QString link;     // the first such link the path goes through, as the system reached it
    QString resolved; // where the whole path leads, every link followed
};

// The process link the path goes through, if any, with where the path really leads.
// Other links (a user's own) are followed as the system follows them. Absolute paths
// only; nothing for a relative one.
std::optional<ProcessLinkPath> throughProcessLink(const QString &path);
