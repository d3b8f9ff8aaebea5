#pragma once

#include <QString>
#include <QStringList>

// Copies the preset files of `source` (recognised by name alone) into
// `destination`, recursing into sub-folders that have entries. Never replaces
// an existing file. Sets `found_preset` when it meets a preset file. When
// `failures` is given, every folder that could not be made and every preset
// file that could not be copied is added to it (a file already at the
// destination is kept, which is no failure).
void cp_dir_recursive_step(
    QString source, QString destination, bool& found_preset, QStringList* failures = nullptr);
