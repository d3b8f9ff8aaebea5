#include "sorvex_gui/preset_dir.h"

#include "sorvex_gui/preset_helper.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#define SORVEX_LIST_WITH_READDIR
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

preset_dir::four_vectors preset_dir::folder_to_preset_list(QString path)
{
    four_vectors lists;
    QDir folder(path);
    if (!folder.exists()) {
        qDebug() << "No Such File";
        return lists;
    }
    const auto sort = QDir::Name | QDir::IgnoreCase;
    const QStringList banks
        = folder.entryList(QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot, sort);
    for (int k = 0; k < banks.size() && k < int(lists.size()); ++k) {
        const QString bank_path = path + QDir::separator() + banks[k];
        const QFileInfoList files = QDir(bank_path).entryInfoList(QDir::Files, sort);
        for (const QFileInfo& info : files) {
            // Regular files only, links resolved, as the import copies them:
            // QDir::Files lists a link to a pipe or a device, and reading a
            // pipe waits for a writer that never comes, a device without end.
            if (!info.isFile())
                continue;
            QFile file(bank_path + QDir::separator() + info.fileName());
            if (auto preset = preset_helper::preset_from_text(file))
                lists[k].push_back(std::move(*preset));
        }
    }
    return lists;
}

namespace {

template <typename Name> void add(preset_dir::listing& listed, Name name, bool is_folder)
{
    listed.entries.push_back({listed.names.size(), int(name.size()), is_folder});
    listed.names += name;
}

// QDir::Name without IgnoreCase or LocaleAware: code unit by code unit.
void sort_by_name(preset_dir::listing& listed)
{
    std::sort(listed.entries.begin(), listed.entries.end(),
        [&listed](const preset_dir::listing::entry& a, const preset_dir::listing::entry& b) {
            const QStringView x = listed.name(a);
            const QStringView y = listed.name(b);
            return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                [](QChar l, QChar r) { return l.unicode() < r.unicode(); });
        });
}

} // namespace

preset_dir::listing preset_dir::list_folder_portably(const QString& folder)
{
    listing listed;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        add(listed, it.fileName(), it.fileInfo().isDir());
    }
    listed.has_visible_entries = !listed.entries.empty()
        || !QDir(folder)
                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort)
                .isEmpty();
    sort_by_name(listed);
    return listed;
}

#ifdef SORVEX_LIST_WITH_READDIR

// Here a hidden entry is one whose name begins with a dot, and the listing
// reports each entry's type, so no entry needs a stat() of its own.
preset_dir::listing preset_dir::list_folder(const QString& folder)
{
    listing listed;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return listed;
    while (const dirent* found = ::readdir(dir)) {
        if (found->d_name[0] == '.')
            continue;
        listed.has_visible_entries = true;
        bool is_folder = found->d_type == DT_DIR;
        bool is_file = found->d_type == DT_REG;
        if (found->d_type == DT_UNKNOWN) {
            struct stat status;
            if (::fstatat(::dirfd(dir), found->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            is_folder = S_ISDIR(status.st_mode);
            is_file = S_ISREG(status.st_mode);
        }
        if (!is_folder && !is_file)
            continue;
        // What QFile::decodeName() makes of the name; plain ASCII, the usual
        // case, needs no decoder and no string of its own.
        const char* name = found->d_name;
        const std::size_t length = std::strlen(name);
        if (std::all_of(name, name + length, [](char c) { return (c & 0x80) == 0; }))
            add(listed, QLatin1String(name, int(length)), is_folder);
        else
            add(listed, QString::fromLocal8Bit(name, int(length)), is_folder);
    }
    ::closedir(dir);
    sort_by_name(listed);
    return listed;
}

#else

preset_dir::listing preset_dir::list_folder(const QString& folder)
{
    return list_folder_portably(folder);
}

#endif
