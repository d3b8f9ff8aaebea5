#pragma once

#include <QString>
#include <QStringList>

// Only one running copy of the program may touch its folders. At its start a
// copy settles what replacements that a crash cut short left behind, and
// removes them: had another copy been running, those would have been its
// replacements under way, and their loss its failed backup or its short set.
// So a copy claims a lock file in each folder it settles or replaces sets in
// (the data folder and the documents folder) before it makes or moves
// anything, and holds them until it ends. Two copies meet at a folder, not at
// a name: one started through a link of another name, or with another data
// location, has a data folder of its own but shares the documents folder.
//
// What counts is the lock that a running copy holds on the file, never what
// the file says. On Unix that is an advisory flock() on an open file
// description: the system drops it when its holder ends, however it ends, so
// a file left behind (by a crash, a power cut before its first write, another
// machine with the same home folder) stops nothing, and the next start takes
// it. The pid written into the file only tells a reader who holds it. The
// file stays when its holder ends: removing it would let a copy that opened
// it a moment earlier lock a file that no other copy can find any more.
// Elsewhere a QLockFile stands in, and a lock file that no process keeps open
// is removed and taken.
//
// The claim is the process's own, not a window's: a window made after the
// program claimed (or a second window of one process, as tests make) claims
// again and finds it held, as long as the file it locked is still the one at
// the lock file's path. No widgets, so the core library has it.
namespace run_lock {

enum class outcome {
    // This process holds every lock, from this claim or an earlier one.
    held,
    // Another running copy of the program holds one of them.
    another_copy_runs,
    // One of them can be neither made nor opened (a read-only folder without
    // the file, no permission, a link or a folder in its place).
    cannot_lock,
};

struct claim_result {
    outcome result = outcome::held;
    // The lock file that another copy holds or that could not be taken, at
    // its real path; empty when held.
    QString lock_file;
    // Why it could not be taken: the errno the system gave (for
    // cannot_lock only).
    int error = 0;
};

// The lock file in the data folder.
QString data_lock(const QString& data_folder);
// The lock file in the documents folder: hidden, as nothing the library
// lists or imports is.
QString documents_lock(const QString& documents_folder);
// Both: the lock files of a copy of the program with these folders.
QStringList lock_files(const QString& data_folder, const QString& documents_folder);

// Claims every lock file of `lock_files` (their folders made when missing) for
// the rest of this process's run, or none: when one fails, those this call
// took are let go again. Those whose files exist are tried first, so that a
// start that another copy stops makes nothing. From the GUI thread only.
claim_result claim(const QStringList& lock_files);

} // namespace run_lock
