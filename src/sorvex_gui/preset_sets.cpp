#include "sorvex_gui/preset_sets.h"

#include "sorvex_gui/contained_paths.h"
#include "sorvex_gui/folder_copy.h"
#include "sorvex_gui/folder_replacement.h"
#include "sorvex_gui/paths.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace preset_sets {

QString set_name_refusal(const QString& name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("THE NAME IS BLANK");
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QStringLiteral("A NAME CANNOT HOLD / OR \\");
    if (name.startsWith(QLatin1Char('.')))
        return QStringLiteral("A NAME CANNOT BEGIN WITH A DOT");
    // UTF-8 takes at least as many bytes as UTF-16 takes code units, so this
    // holds for NTFS too.
    if (name.toUtf8().size() > sorvex_paths::max_name_bytes)
        return QStringLiteral("THE NAME IS TOO LONG");
    return QString();
}

entry_kind entry_at(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return entry_kind::other;
    if (info.isDir())
        return entry_kind::folder;
    return info.exists() ? entry_kind::other : entry_kind::nothing;
}

refusal entry_in_the_way(const QString& path, const QString& shown_name)
{
    const QString folder = QStringLiteral("THE FOLDER ") + shown_name;
    // A set replaces its folder whole; through a link that would be a folder
    // somewhere else.
    if (QFileInfo(path).isSymLink())
        return {folder + QStringLiteral(" CANNOT BE USED"),
            QStringLiteral("IT IS A LINK TO ANOTHER PLACE")};
    if (entry_at(path) == entry_kind::other)
        return {folder + QStringLiteral(" CANNOT BE CREATED"),
            QStringLiteral("A FILE OF THAT NAME EXISTS")};
    return {};
}

bool is_direct_child(const QString& folder, const QString& path)
{
    return contained_paths::lies_below(path, folder)
        && contained_paths::components(path).size()
        == contained_paths::components(folder).size() + 1;
}

bool write_bank_set(
    const proto::Preset* presets, std::size_t count, const QString& folder, int* error)
{
    // Each file would be refused as it came; refused whole, the set leaves
    // not even a scratch folder behind.
    if (first_too_large(presets, count)) {
        if (error)
            *error = EFBIG;
        return false;
    }
    // The files need no sync of their own: the replacement syncs the whole
    // set once, before it takes the folder's place.
    folder_replacement replacement(QDir(folder).absolutePath());
    bool written = replacement.begin(preset_helper::bank_folders());
    if (!written && error)
        *error = replacement.error();
    for (std::size_t i = 0; written && i < count; ++i) {
        // A file that cannot be written fails at its open or its write;
        // only calls that succeed follow, so errno still says why.
        errno = 0;
        written = preset_helper::preset_to_text(
            presets[i], replacement.scratch(), preset_helper::durability::deferred);
        if (!written && error)
            *error = errno;
    }
    if (!written)
        return false;
    if (replacement.commit())
        return true;
    if (error)
        *error = replacement.error();
    return false;
}

std::optional<std::size_t> first_too_large(const proto::Preset* presets, std::size_t count)
{
    const proto::Preset* end = presets + count;
    const proto::Preset* found = std::find_if(presets, end,
        [](const proto::Preset& preset) { return !preset_helper::fits_in_file(preset); });
    if (found == end)
        return std::nullopt;
    return std::size_t(found - presets);
}

QString too_large_text(std::size_t position, const std::string& name)
{
    // Such a name may run to thousands of characters: its start tells it.
    constexpr int shown_characters = 12;
    QString shown = QString::fromStdString(name);
    for (QChar& c : shown) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    if (shown.size() > shown_characters) {
        int cut = shown_characters;
        if (shown.at(cut - 1).isHighSurrogate())
            --cut;
        shown = shown.left(cut) + QStringLiteral("...");
    }
    return QStringLiteral("PRESET %1 \"%2\"\nIS TOO LARGE FOR A PRESET FILE")
        .arg(position)
        .arg(shown);
}

QString system_reason(int error)
{
    if (error == 0)
        return QString();
    return QString::fromLocal8Bit(std::strerror(error)).toUpper();
}

QString with_system_reason(const QString& text, int error)
{
    const QString reason = system_reason(error);
    return reason.isEmpty() ? text : text + QLatin1Char('\n') + reason;
}

QString bad_slot_text(unsigned position, const QString& path, preset_helper::err reason)
{
    // Where the preset file lies, below the documents or the data folder:
    // "drafts > last_import_v2_old > BANK B > 070.Pad.sorvexpr".
    const QStringList parts = path.split(QStringLiteral("Sorvex Preset Manager/"));
    qDebug() << path << "PARTS" << parts;
    const QString location = QString(parts.last()).replace(QLatin1Char('/'), QStringLiteral(" > "));
    const QString kind = reason == preset_helper::err::wrong_format ? QStringLiteral("INVALID")
                                                                    : QStringLiteral("MISSING");
    return QStringLiteral("PRESET %1 IS %2!\nLOCATION:\n%3\nFIX THE PATH OR TRY AGAIN WITH ANOTHER")
        .arg(position)
        .arg(kind, location);
}

import_decision decide_import(const QString& chosen, const QString& documents)
{
    if (chosen.isEmpty())
        return {};
    if (contained_paths::at_or_below(documents, chosen))
        return {import_decision::verdict::library_or_above, QString()};
    if (contained_paths::at_or_below(chosen, documents))
        return {import_decision::verdict::inside_library, QString()};
    // A root has no name of its own.
    const QStringList parts = contained_paths::components(chosen);
    if (parts.size() < 2)
        return {import_decision::verdict::no_name, QString()};
    if (parts.last().startsWith(QLatin1Char('.')))
        return {import_decision::verdict::hidden_name, QString()};
    return {import_decision::verdict::import, parts.last()};
}

import_result import_copy(const QString& chosen, const QString& target)
{
    import_result result;
    folder_replacement replacement(target);
    if (!replacement.begin()) {
        result.failures.append({chosen, target, replacement.error()});
        return result;
    }
    result.found_preset = copy_presets(chosen, replacement.scratch(), &result.failures);
    // The copies are named where the user knows them: in the library, not in
    // the hidden scratch folder.
    const QString scratch = replacement.scratch();
    for (copy_failure& failure : result.failures) {
        if (failure.destination == scratch
            || failure.destination.startsWith(scratch + QLatin1Char('/')))
            failure.destination.replace(0, scratch.size(), target);
    }
    // Unless it is moved in, the scratch folder goes with the replacement.
    if (!result.failures.isEmpty())
        return result;
    if (!result.found_preset && entry_at(target) != entry_kind::nothing)
        return result;
    result.attempted_move = true;
    result.moved_in = replacement.commit();
    if (!result.moved_in)
        result.move_error = replacement.error();
    return result;
}

} // namespace preset_sets
