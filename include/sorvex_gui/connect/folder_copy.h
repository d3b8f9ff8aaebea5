#pragma once

#include <QString>

// Copies the preset files of `source` (recognised by name alone) into
// `destination`, recursing into sub-folders that have entries. Never replaces
// an existing file. Sets `found_preset` when it meets a preset file.
void cp_dir_recursive_step(QString source, QString destination, bool& found_preset);
