#include "sorvex_gui/folder_copy.h"

#include "sorvex_gui/preset_helper.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <dirent.h>
#endif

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

bool unreadable_folder(const QString& path)
{
#ifdef Q_OS_WIN
    return !QDir(path).isReadable();
#else
    DIR* folder = ::opendir(QFile::encodeName(path).constData());
    if (!folder)
        return true;
    ::closedir(folder);
    return false;
#endif
}

void cp_dir_recursive_step(
    QString source, QString destination, bool& found_preset, QStringList* failures)
{
    const QDir from(source);
    const auto sub_folders
        = from.entryList(QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : sub_folders) {
        const QString sub_source = source + QLatin1Char('/') + name;
        if (unreadable_folder(sub_source)) {
            note_failure(failures, sub_source);
            continue;
        }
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
        // Regular files only, links resolved: reading a pipe would wait for
        // a writer that never comes, and a device is no preset.
        if (!preset_helper::fast_read(file) || !file.isFile())
            continue;
        found_preset = true;
        // QFile::copy never overwrites: an existing file stays as it was.
        const QString copy = destination + QLatin1Char('/') + file.fileName();
        if (!QFile::copy(file.filePath(), copy) && !QFileInfo::exists(copy))
            note_failure(failures, copy);
    }
}

bool copy_presets(const QString& source, const QString& destination, QStringList* failures)
{
    if (unreadable_folder(source)) {
        note_failure(failures, source);
        return false;
    }
    bool found_preset = false;
    cp_dir_recursive_step(source, destination, found_preset, failures);
    return found_preset;
}

bool copy_preset_folder(const QString& source, const QString& destination, QStringList* failures)
{
    const QString component = QFileInfo(QDir::cleanPath(source)).fileName();
    qDebug() << "CP DIR" << source;
    if (!has_entries(source)) {
        // A folder that cannot be listed has entries for all one knows.
        if (QFileInfo(source).isDir() && unreadable_folder(source))
            note_failure(failures, source);
        return false;
    }
    const QString target = destination + QLatin1Char('/') + component;
    if (!QDir().mkpath(target)) {
        note_failure(failures, target);
        return false;
    }
    return copy_presets(source, target, failures);
}
