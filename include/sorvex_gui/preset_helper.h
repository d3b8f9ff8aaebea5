#pragma once

#include "preset.pb.h"
#include "sorvex_gui/foreign_names.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QStringView>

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

    // A file larger than max_file_bytes is no preset (wrong_format), and only
    // that much of it, and a byte, is read.
    static std::optional<proto::Preset> preset_from_text(QFile& file);
    static std::variant<proto::Preset, err> preset_from_text_w_diagnostics(QFile& file);
    // How preset_to_text reaches the disk.
    enum class durability {
        // Atomically and synced before the call returns: on any failure an
        // earlier file of that name is intact.
        synced,
        // Written in place and left in the system's cache, for a folder that
        // nobody uses before it has been synced and swapped in whole
        // (folder_replacement). On failure no file of that name is left.
        deferred,
    };

    // Writes the preset's file into the bank folder of its slot under the bank
    // set folder `path`. Neither folder is created. False when the file could
    // not be written whole, and for a preset that does not fit in a file
    // (fits_in_file), which every reader would refuse: nothing is touched
    // then, and errno is EFBIG.
    static bool preset_to_text(
        const proto::Preset& pr, const QString& path, durability how = durability::synced);
    // The name in a preset file's name, cut at fixed positions: right for
    // the names file_name() makes (see is_own_file_name()), shifted for
    // others ("5.ABCD.sorvexpr" gives "CD"). Nothing for a name that is no
    // preset file's. The file is not touched.
    static std::optional<std::string> fast_read(const QFileInfo& file_info);
    // What fast_read() gives for a file of that name (without its folder),
    // as the string that QString::fromStdString() makes of it. For the
    // library's scan, which lists hundreds of thousands of names.
    static std::optional<QString> name_in_file_name(QStringView file_name);
    // Whether `file_name` has the form file_name() gives: three digits, a
    // dot, a name (perhaps empty), ".sorvexpr".
    static bool is_own_file_name(QStringView file_name);
    // The name a tree shows for the preset file at `path`, whose name
    // without its folder is `file_name`; nothing when that is no preset
    // file's name. The program's own file names give the name in them, as
    // fast_read() does, without opening the file. Other tools' preset files
    // give the name their preset holds, since their names would be cut at
    // the wrong places; where that cannot be read (no regular file, larger
    // than max_file_bytes, no preset), the part of the file name between its
    // first dot and ".sorvexpr". Safe on any thread.
    static std::optional<QString> shown_name(const QString& path, QStringView file_name);
    // The same for the library's scan, which names the same files at every
    // rescan: another tool's file is opened only when `known` has nothing
    // for it as it is now (see foreign_names), and what it held, read or
    // known, goes into `met`.
    static std::optional<QString> shown_name(
        const QString& path, QStringView file_name, const foreign_names& known, foreign_names& met);
    // No preset encodes to more bytes than this (the same bound as the
    // longest export the instrument can send): a larger file is no preset,
    // and is not read to tell.
    static constexpr qint64 max_file_bytes = 16 * 1024;
    // Whether the preset encodes to at most max_file_bytes. A name can make
    // it larger than the instrument's own presets ever are.
    static bool fits_in_file(const proto::Preset& preset);
    static QByteArray preset_to_byteArray(const proto::Preset& preset);
    static std::optional<proto::Preset> byteArray_to_preset(const QByteArray& binary_arr);
    static QByteArray byte_array_to_sys(const QByteArray& binary_arr);
    // A slot number as an export request carries it: four nibbles, bits 0-3
    // first. Slot 200 is 08 0C 00 00.
    static QByteArray slot_to_sys(std::uint16_t slot);

    // "BANK A" for slots 0-63, "BANK B" for 64-127, "BANK C" for 128-191 and
    // "BANK D" for everything above.
    static QString bank_folder(std::uint32_t id);
    // The four of them, "BANK A" to "BANK D".
    static QStringList bank_folders();
    // "NNN.NAME.sorvexpr": the slot padded to three digits and the name as
    // name_part() gives it. Everything that builds the path of a preset file
    // goes through here, so items and files always agree.
    static QString file_name(std::uint32_t id, const std::string& name);
    // The NAME of that file name: the preset's name with "_" in place of
    // path separators and control characters (a name can never lead out of
    // its bank folder) and of what Windows refuses in a file name
    // (< > : " | ? *), on every system, so that a library copied between
    // computers stays readable; cut at a character boundary where the whole
    // file name would pass the 255 bytes that file systems allow. The preset
    // inside the file keeps its name whole. (Windows refuses a trailing dot
    // or blank too, but ".sorvexpr" always follows the name.)
    static QString name_part(std::uint32_t id, const std::string& name);
    // bank set folder + "/" + bank_folder(id) + "/" + file_name(id, name)
    static QString file_path(
        const QString& bank_set_folder, std::uint32_t id, const std::string& name);
};
