#include "sorvex_gui/preset_sets.h"

#include "sorvex_gui/contained_paths.h"
#include "sorvex_gui/folder_copy.h"
#include "sorvex_gui/folder_replacement.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <bitset>

namespace preset_sets {

namespace {

const QStringList bank_names{QStringLiteral("BANK A"), QStringLiteral("BANK B"),
    QStringLiteral("BANK C"), QStringLiteral("BANK D")};

// A name beside `path` that nothing uses yet, hidden from the library's scan.
QString free_name_beside(const QString& path)
{
    const QString folder = QFileInfo(path).path();
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = folder + QStringLiteral("/.sorvex-old-%1").arg(n);
        if (entry_at(candidate) == entry_kind::nothing)
            return candidate;
    }
    return QString();
}

} // namespace

name_problem check_set_name(const QString& name)
{
    if (name.trimmed().isEmpty())
        return name_problem::blank;
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return name_problem::dots;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return name_problem::separator;
    return name_problem::none;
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

bool is_direct_child(const QString& folder, const QString& path)
{
    return contained_paths::lies_below(path, folder)
        && contained_paths::components(path).size()
        == contained_paths::components(folder).size() + 1;
}

replacement replace_folder(
    const QString& fresh, const QString& target, const std::function<bool(const QString&)>& accept)
{
    replacement outcome;
    QString aside;
    if (entry_at(target) != entry_kind::nothing) {
        aside = free_name_beside(target);
        if (aside.isEmpty() || !QDir().rename(target, aside)) {
            qDebug() << "Cannot move aside" << target;
            return outcome;
        }
    }

    const bool moved_in = QDir().rename(fresh, target);
    if (moved_in && (!accept || accept(target))) {
        if (!aside.isEmpty() && !folder_safety::remove_tree(aside))
            qDebug() << "The replaced folder stays at" << aside;
        outcome.result = replacement::outcome::replaced;
        return outcome;
    }
    qDebug() << "Cannot move" << fresh << "to" << target;
    if (moved_in && !QDir().rename(target, fresh))
        folder_safety::remove_tree(target);
    if (!aside.isEmpty() && !QDir().rename(aside, target)) {
        qDebug() << "Cannot put back" << aside << "as" << target;
        outcome.result = replacement::outcome::old_aside;
        outcome.aside = aside;
    }
    return outcome;
}

bool write_bank_set(const proto::Preset* presets, std::size_t count, const QString& folder)
{
    // The files need no sync of their own: the replacement syncs the whole
    // set once, before it takes the folder's place.
    folder_replacement replacement(QDir(folder).absolutePath());
    bool written = replacement.begin(preset_helper::bank_folders());
    for (std::size_t i = 0; written && i < count; ++i)
        written = preset_helper::preset_to_text(
            presets[i], replacement.scratch(), preset_helper::durability::deferred);
    return written && replacement.commit();
}

bool is_complete_bank_set(const QString& folder)
{
    if (entry_at(folder) != entry_kind::folder)
        return false;
    const QDir::Filters everything
        = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    QStringList entries = QDir(folder).entryList(everything);
    entries.sort();
    if (entries != bank_names)
        return false;
    std::bitset<256> seen;
    for (const QString& bank : bank_names) {
        const QString bank_path = folder + QLatin1Char('/') + bank;
        if (entry_at(bank_path) != entry_kind::folder)
            return false;
        const QFileInfoList files = QDir(bank_path).entryInfoList(everything);
        if (files.size() != 64)
            return false;
        for (const QFileInfo& file : files) {
            bool number = false;
            const uint slot = file.fileName().section(QLatin1Char('.'), 0, 0).toUInt(&number);
            if (!number || slot > 255 || file.isSymLink() || !file.isFile()
                || !preset_helper::fast_read(file) || preset_helper::bank_folder(slot) != bank)
                return false;
            seen.set(slot);
        }
    }
    return seen.all();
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
    return {import_decision::verdict::import, parts.last()};
}

import_result import_copy(const QString& chosen, const QString& documents, const QString& target)
{
    import_result result;
    QTemporaryDir staging(documents + QStringLiteral("/.sorvex-import-XXXXXX"));
    if (!staging.isValid()) {
        result.failures << documents;
        return result;
    }
    result.found_preset = copy_preset_folder(chosen, staging.path(), &result.failures);
    const QString copy
        = staging.path() + QLatin1Char('/') + QFileInfo(QDir::cleanPath(chosen)).fileName();
    // What could not be made is named where the user knows it: in the
    // chosen folder.
    for (QString& failure : result.failures) {
        if (failure.startsWith(copy))
            failure.replace(0, copy.size(), QDir::cleanPath(chosen));
    }
    if (!result.failures.isEmpty() || entry_at(copy) == entry_kind::nothing)
        return result;
    if (!result.found_preset && entry_at(target) != entry_kind::nothing)
        return result;
    result.attempted_move = true;
    result.moved = replace_folder(copy, target);
    return result;
}

} // namespace preset_sets
