#pragma once

#include "preset.pb.h"

#include <QString>

#include <array>
#include <vector>

// Reads a bank set folder into four preset lists, one per bank folder.
class preset_dir {
public:
    preset_dir() = delete;

    using four_vectors = std::array<std::vector<proto::Preset>, 4>;

    // Never fails: a missing folder, unreadable files or files that hold no
    // preset give empty or shorter lists. Sub-folders after the fourth (in
    // name order, case ignored) are not read.
    static four_vectors folder_to_preset_list(QString path);
};
