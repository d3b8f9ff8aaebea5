#pragma once

#include "preset.pb.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

// The one place that knows the preset file format, how preset files are named
// and which bank folder a slot belongs to. Stateless; never instantiated.
class preset_helper {
public:
    preset_helper() = delete;

    enum class err : int { cant_open = 0, wrong_format = 1 };

    static std::optional<proto::Preset> preset_from_text(QFile& file);
    static std::variant<proto::Preset, err> preset_from_text_w_diagnostics(QFile& file);
    // Writes the preset's file into the bank folder of its slot under the bank
    // set folder `path`. Neither folder is created. The write is atomic: on any
    // failure the result is false and an earlier file of that name is intact.
    static bool preset_to_text(const proto::Preset& pr, const QString& path);
    static std::optional<std::string> fast_read(const QFileInfo& file_info);
    static QByteArray preset_to_byteArray(const proto::Preset& preset);
    static std::optional<proto::Preset> byteArray_to_preset(const QByteArray& binary_arr);
    static QByteArray byte_array_to_sys(const QByteArray& binary_arr);

    // "BANK A" for slots 0-63, "BANK B" for 64-127, "BANK C" for 128-191 and
    // "BANK D" for everything above.
    static QString bank_folder(std::uint32_t id);
    // "NNN.NAME.sorvexpr": the slot padded to three digits, the name with path
    // separators and control characters replaced by "_" so that a name can
    // never lead out of its bank folder. Everything that builds the path of a
    // preset file goes through here, so items and files always agree.
    static QString file_name(std::uint32_t id, const std::string& name);
    // bank set folder + "/" + bank_folder(id) + "/" + file_name(id, name)
    static QString file_path(
        const QString& bank_set_folder, std::uint32_t id, const std::string& name);
};
