#pragma once

#include "preset.pb.h"

#include <QString>

#include <cstdint>
#include <string>

namespace app_fixture {

// The documents and data folders the window under test uses.
QString documents_folder();
QString data_folder();
// The shipped preset folders beside the test programs' folder.
QString shipped_resources();

// Empties both folders, so the next window sees a first start.
void reset_user_folders();

// A bank set folder at `path`: "BANK A" to "BANK D" with 64 presets each,
// named prefix + slot, `id` equal to the slot.
void write_bank_set(const QString& path, const std::string& prefix, int banks = 4);

proto::Preset make_preset(std::uint32_t id, const std::string& name);

// Files below `path`, relative to it, sorted.
QStringList files_below(const QString& path);

} // namespace app_fixture
