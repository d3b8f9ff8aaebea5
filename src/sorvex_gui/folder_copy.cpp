#include "sorvex_gui/folder_copy.h"

#include "sorvex_gui/preset_helper.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Visible files and folders other than "." and ".."; a missing folder has none.
bool has_entries(const QString& path)
{
    return !QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty();
}

void note_failure(QStringList* failures, const QString& path)
{
    if (failures)
        failures->append(path);
}

} // namespace

void cp_dir_recursive_step(
    QString source, QString destination, bool& found_preset, QStringList* failures)
{
    const QDir from(source);
    const auto sub_folders
        = from.entryList(QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : sub_folders) {
        const QString sub_source = source + QLatin1Char('/') + name;
        if (!has_entries(sub_source))
            continue;
        const QString sub_destination = destination + QLatin1Char('/') + name;
        if (!QDir().mkpath(sub_destination)) {
            note_failure(failures, sub_destination);
            continue;
        }
        cp_dir_recursive_step(sub_source, sub_destination, found_preset, failures);
    }

    const auto files
        = from.entryInfoList({QStringLiteral("*.sorvexpr")}, QDir::Files, QDir::Unsorted);
    for (const QFileInfo& file : files) {
        if (!preset_helper::fast_read(file))
            continue;
        found_preset = true;
        // QFile::copy never overwrites: an existing file stays as it was.
        const QString copy = destination + QLatin1Char('/') + file.fileName();
        if (!QFile::copy(file.filePath(), copy) && !QFileInfo::exists(copy))
            note_failure(failures, copy);
    }
}

bool copy_preset_folder(const QString& source, const QString& destination, QStringList* failures)
{
    const QString component = QFileInfo(QDir::cleanPath(source)).fileName();
    qDebug() << "CP DIR" << source;
    if (!has_entries(source))
        return false;
    const QString target = destination + QLatin1Char('/') + component;
    bool found_preset = false;
    if (!QDir().mkpath(target)) {
        note_failure(failures, target);
        return found_preset;
    }
    cp_dir_recursive_step(source, target, found_preset, failures);
    return found_preset;
}
