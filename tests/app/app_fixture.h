#pragma once

#include "preset.pb.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <cstdint>
#include <string>

namespace app_fixture {

// The documents and data folders the window under test uses.
QString documents_folder();
QString data_folder();
// The shipped preset folders beside the test programs' folder.
QString shipped_resources();

// The name of the hidden lock file that a running copy keeps in the
// documents folder, the one hidden entry that stays there.
QString documents_lock_name();

// Empties both folders, so the next window sees a first start.
void reset_user_folders();

// A bank set folder at `path`: "BANK A" to "BANK D" with 64 presets each,
// named prefix + slot, `id` equal to the slot.
void write_bank_set(const QString& path, const std::string& prefix, int banks = 4);

proto::Preset make_preset(std::uint32_t id, const std::string& name);

// Files below `path`, relative to it, sorted.
QStringList files_below(const QString& path);
// The same files with their contents, to see that nothing changed.
QMap<QString, QByteArray> file_contents(const QString& path);

// The data folder's "datesaves", where the updater page's backups go.
QString datesaves_folder();

// What a first start finds when the shipped sets cannot be found (the macOS
// flavour looks for them in an application bundle, which the tests lack):
// FACTORY and INITIAL in the documents folder, and the factory set as the
// previous batch, which the working directory then shows.
void seed_shipped_sets();

} // namespace app_fixture
