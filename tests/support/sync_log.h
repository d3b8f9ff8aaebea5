#pragma once

#include <QStringList>

#include <chrono>

// Notes every file and folder that the program syncs to disk, through fsync()
// or fdatasync(), Qt's own calls included: for checks that a set reaches the
// disk whole before it takes its folder's place, and that no file is synced
// twice. Only a program that has sync_log.cpp among its own sources notes
// anything: the replacement functions must be part of the program itself,
// never picked from a library, where another program would get them unasked.
// Linux only (it reads a descriptor's path from /proc).
namespace sorvex_test {

// Notes syncs while alive; one at a time. With a `pause`, each sync takes
// that long more, as on a slow disk: for tests of what the window does while
// it waits for one.
class sync_log {
public:
    explicit sync_log(std::chrono::milliseconds pause = std::chrono::milliseconds(0));
    ~sync_log();
    sync_log(const sync_log&) = delete;
    sync_log& operator=(const sync_log&) = delete;

    // The path of each file or folder synced, in order, once per call, as the
    // system names it at that moment (links resolved).
    QStringList paths() const;
};

} // namespace sorvex_test
