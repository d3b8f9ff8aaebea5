#pragma once

#include <QString>

// Only one running copy of the program may touch its folders. At its start a
// copy settles what replacements that a crash cut short left behind, and
// removes them: had another copy been running, those would have been its
// replacements under way, and their loss its failed backup or its short set.
// So a copy claims a lock file in the data folder before it makes or moves
// anything, and holds it until it ends; a lock is taken over only from a
// copy that no longer runs (a crash leaves its lock file behind).
//
// The claim is the process's own, not a window's: a window made after the
// program claimed (or a second window of one process, as tests make) claims
// again and finds it held. No widgets, so the core library has it.
namespace run_lock {

enum class outcome {
    // This process holds the lock, from this claim or an earlier one.
    held,
    // Another copy of the program that still runs holds it.
    another_copy_runs,
    // No lock file can be made there (a read-only disk, no permission).
    cannot_lock,
};

// The lock file's name in the data folder.
QString file_name();

// Claims the lock in `data_folder` (made when missing) for the rest of this
// process's run. From the GUI thread only.
outcome claim(const QString& data_folder);

} // namespace run_lock
