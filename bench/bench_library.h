#pragma once

// Libraries of bank sets for the benchmarks that fill the computer library. A
// thousand sets are 256,000 files, which take from seconds to minutes to
// write: a library is kept where it was written and used again when complete.
#include "sorvex_gui/preset_helper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace bench_library {

// How the preset files of a library are named: as the program names them,
// or as another tool does, by the slot within its bank, unpadded
// ("5.P5.sorvexpr"), which the library's scan opens to name the preset.
enum class naming { own, other_tool };

inline QString preset_file_name(std::uint32_t id, const std::string& name, naming how)
{
    if (how == naming::own)
        return preset_helper::file_name(id, name);
    return QString::number(id % 64) + QLatin1Char('.') + QString::fromStdString(name)
        + QStringLiteral(".sorvexpr");
}

// A bank set of 256 preset files, "P0" to "P255".
inline bool write_set(const QString& root, naming how = naming::own)
{
    for (std::uint32_t id = 0; id < 256; ++id) {
        if (id % 64 == 0 && !QDir().mkpath(root + '/' + preset_helper::bank_folder(id)))
            return false;
        proto::Preset preset;
        preset.set_id(id);
        preset.set_name("P" + std::to_string(id));
        preset.set_legato(true);
        const QByteArray bytes = preset_helper::preset_to_byteArray(preset);
        QFile file(root + QLatin1Char('/') + preset_helper::bank_folder(id) + QLatin1Char('/')
            + preset_file_name(id, preset.name(), how));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// `folder` holding `sets` bank sets "SET 0000", "SET 0001" and so on, written
// unless they are there already. Sets are written in order, so the library is
// complete once its last set is.
inline bool write_library(const QString& folder, int sets, naming how = naming::own)
{
    const auto set_path
        = [&](int set) { return folder + QStringLiteral("/SET %1").arg(set, 4, 10, QChar('0')); };
    if (QFileInfo::exists(
            set_path(sets - 1) + QStringLiteral("/BANK D/") + preset_file_name(255, "P255", how)))
        return true;
    for (int set = 0; set < sets; ++set) {
        if (!write_set(set_path(set), how))
            return false;
    }
    return true;
}

// Where the libraries of a run are written: `scratch`, or the folder that
// SORVEX_BENCH_LIBRARIES names, where they are kept for later runs.
inline QString libraries_folder(const QString& scratch)
{
    const QString kept = qEnvironmentVariable("SORVEX_BENCH_LIBRARIES");
    return kept.isEmpty() ? scratch : kept;
}

// The documents folder of a library of `sets` bank sets under `folder`.
inline QString library_path(const QString& folder, int sets)
{
    return folder + QStringLiteral("/%1/Sorvex Preset Manager").arg(sets);
}

// Lets the allocator finish with the items of a library deleted before:
// glibc merges small freed blocks only once a larger block is asked for, which
// at a thousand sets takes some tens of milliseconds of whichever step asks
// next. Through a volatile pointer: a compiler may drop a block that is freed
// unused, and the request with it.
inline void settle_freed_memory()
{
    void* volatile block = std::malloc(4096);
    std::free(block);
}

} // namespace bench_library
