#include "sorvex_gui/folder_replacement.h"

#include "sorvex_gui/paths.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr QDir::Filters everything
    = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// "<parent>/.<name>.new" and "<parent>/.<name>.sorvex-old": the old folder's
// name says whose it is, so that a start after a crash can settle it.
const QString scratch_suffix = QStringLiteral(".new");
const QString aside_suffix = QStringLiteral(".sorvex-old");

// The longest name whose hidden form with `suffix` still fits a name.
int name_room(const QString& suffix)
{
    return sorvex_paths::max_name_bytes - 1 - suffix.size();
}

// Anything at the path, a dangling link included.
bool something_at(const QFileInfo& info)
{
    return info.exists() || info.isSymLink();
}

enum class kind { file, folder };

bool sync_one(const QString& path, kind what)
{
#ifdef Q_OS_WIN
    // NTFS keeps its folder entries in its journal; only file contents are
    // flushed.
    if (what == kind::folder)
        return true;
    const QString native = QDir::toNativeSeparators(path);
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()),
        GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool synced = FlushFileBuffers(handle) != 0;
    CloseHandle(handle);
    return synced;
#else
    int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW;
    if (what == kind::folder)
        flags |= O_DIRECTORY;
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
#endif
}

// Whether anything but empty folders lies below `folder`.
bool holds_content(const QString& folder)
{
    QDirIterator it(folder, everything, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo& info = it.fileInfo();
        if (info.isSymLink() || !info.isDir())
            return true;
    }
    return false;
}

} // namespace

namespace folder_safety {

bool remove_tree(const QString& path)
{
    const QFileInfo info(path);
    if (!something_at(info))
        return true;
    if (info.isSymLink() || !info.isDir()) {
        QFile::remove(path);
    } else {
        // QDir::removeRecursively unlinks the links it meets below the top
        // rather than walking into them; only the top needs the check above.
        QDir(path).removeRecursively();
    }
    return !something_at(QFileInfo(path));
}

bool sync_tree(const QString& folder)
{
    bool synced = true;
    QStringList folders;
    QDirIterator it(folder, everything, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo& info = it.fileInfo();
        // A link is an entry of its folder, synced with it; special files
        // hold nothing to sync (and opening a pipe would block).
        if (info.isSymLink())
            continue;
        if (info.isDir())
            folders << path;
        else if (info.isFile())
            synced = sync_one(path, kind::file) && synced;
    }
    // Folders after their contents, the deepest first.
    for (auto folder_it = folders.crbegin(); folder_it != folders.crend(); ++folder_it)
        synced = sync_one(*folder_it, kind::folder) && synced;
    return sync_one(folder, kind::folder) && synced;
}

bool sync_folder_entries(const QString& folder)
{
    return sync_one(folder, kind::folder);
}

void settle_interrupted_replacements(const QStringList& folders)
{
    for (const QString& folder : folders) {
        const QStringList asides = QDir(folder).entryList({QLatin1Char('*') + aside_suffix},
            QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
        for (const QString& aside : asides) {
            const QString name = aside.mid(1, aside.size() - 1 - aside_suffix.size());
            // A name cut to fit no longer says which folder it stood for.
            const bool may_be_cut = name.toUtf8().size() > name_room(aside_suffix) - 4;
            if (!aside.startsWith(QLatin1Char('.')) || name.isEmpty() || may_be_cut)
                continue;
            const QString old_folder = folder + QLatin1Char('/') + aside;
            const QString target = folder + QLatin1Char('/') + name;
            const QFileInfo replacement(target);
            if (replacement.exists() || replacement.isSymLink()) {
                qDebug() << "the replacement of" << target << "arrived; removing" << old_folder;
                remove_tree(old_folder);
            } else if (QDir().rename(old_folder, target)) {
                qWarning().noquote() << "put back" << target << "whose replacement never arrived";
            } else {
                qWarning().noquote() << "cannot put back" << target << "from" << old_folder;
            }
        }
    }
}

} // namespace folder_safety

folder_replacement::folder_replacement(QString target)
    : target_(QDir::cleanPath(std::move(target)))
{
    const QFileInfo info(target_);
    // A folder name that (nearly) fills the 255 bytes a name may have is cut,
    // so that its scratch and aside names fit too.
    const auto hidden = [&](const QString& suffix) {
        return info.path() + QStringLiteral("/.")
            + sorvex_paths::name_within(info.fileName(), name_room(suffix)) + suffix;
    };
    scratch_ = hidden(scratch_suffix);
    aside_ = hidden(aside_suffix);
}

folder_replacement::~folder_replacement()
{
    if (active_)
        abandon();
}

bool folder_replacement::begin(const QStringList& sub_folders)
{
    if (active_)
        abandon();
    const QFileInfo target(target_);
    if (target.isSymLink() || (target.exists() && !target.isDir()))
        return false;
    replaces_content_ = target.exists() && holds_content(target_);
    bool made = folder_safety::remove_tree(scratch_) && QDir().mkpath(scratch_);
    for (const QString& sub_folder : sub_folders)
        made = made && QDir(scratch_).mkdir(sub_folder);
    if (!made) {
        folder_safety::remove_tree(scratch_);
        return false;
    }
    active_ = true;
    return true;
}

bool folder_replacement::commit()
{
    if (!active_)
        return false;
    active_ = false;
    const QFileInfo target(target_);
    bool swapped = folder_safety::sync_tree(scratch_) && !target.isSymLink()
        && (!target.exists() || target.isDir());
    bool moved_aside = false;
    if (swapped && target.exists()) {
        swapped = folder_safety::remove_tree(aside_) && QDir().rename(target_, aside_);
        moved_aside = swapped;
    }
    if (swapped) {
        swapped = QDir().rename(scratch_, target_);
        if (!swapped && moved_aside && !QDir().rename(aside_, target_))
            qWarning().noquote() << "cannot put back" << target_ << "from" << aside_;
    }
    if (!swapped) {
        folder_safety::remove_tree(scratch_);
        return false;
    }
    // The swap itself should reach the disk before anybody is told it
    // happened; there is no way back from here, so a failure is only logged.
    if (!folder_safety::sync_folder_entries(target.absolutePath()))
        qWarning().noquote() << "cannot sync the folder of" << target_;
    if (moved_aside && !folder_safety::remove_tree(aside_))
        qWarning().noquote() << "cannot remove the replaced" << aside_;
    return true;
}

void folder_replacement::abandon()
{
    active_ = false;
    folder_safety::remove_tree(scratch_);
}
