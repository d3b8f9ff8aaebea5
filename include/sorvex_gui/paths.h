#pragma once

#include <QString>

namespace sorvex_paths {

// The user's documents location + "/Sorvex Preset Manager": the factory and
// initial sets, backups, saved and imported sets.
QString documents_folder();

// The application's writable data location + "/Sorvex Preset Manager": dated
// backups, drafts and scratch space. Needs the application object.
QString data_folder();

} // namespace sorvex_paths
