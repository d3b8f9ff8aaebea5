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

// What a first start finds when the shipped sets cannot be found (the macOS
// flavour looks for them in an application bundle, which the tests lack):
// FACTORY and INITIAL in the documents folder, and the factory set as the
// previous batch, which the working directory then shows.
void seed_shipped_sets();
// A disk that takes no file longer than `bytes` while the object lives (the
// process's file size limit, which holds for root as well): writes beyond it
// fail as on a full disk.
class full_disk {
public:
    explicit full_disk(unsigned long bytes);
    ~full_disk();
    full_disk(const full_disk&) = delete;
    full_disk& operator=(const full_disk&) = delete;
    // Whether the limit could be set.
    bool ok() const { return ok_; }
    // Lifts the limit before the object goes.
    void lift();

private:
    bool ok_ = false;
    bool lifted_ = false;
    unsigned long long saved_ = 0;
    void (*saved_handler_)(int) = nullptr;
};

} // namespace app_fixture
