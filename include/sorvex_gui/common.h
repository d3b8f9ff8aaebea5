#pragma once

// Small vocabulary shared by the trees, the window and the workflows.
namespace enums {

// What came of checking a bank set folder and loading it into a tree.
enum class dir_outcomes : int {
    ok = 0,
    // The folder does not hold exactly four visible entries (or does not exist).
    not_4 = 1,
    // One of its entries has a name without "BANK".
    names_bad = 2,
    // Kept for the numbering: nothing reports a bank of fewer than 64 presets.
    less_than_64 = 3,
    // A file in a bank folder is no preset file, while the banks still gave 256 presets.
    preset_broken = 4,
    // The bank folders gave a number of presets other than 256.
    less_than_256 = 5,
};

} // namespace enums
