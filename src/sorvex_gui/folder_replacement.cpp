#include "sorvex_gui/folder_replacement.h"

#include "sorvex_gui/paths.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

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

// Earlier versions cut a longer name to fit, between two characters of up to
// 4 bytes, so that its aside's name may hold only the start of it: then 240
// to 243 bytes. Up to 239 bytes it is the whole name.
bool aside_name_may_be_cut(const QString& name)
{
    return name.toUtf8().size() > name_room(aside_suffix) - 4;
}

// Longer names are replaced in "<parent>/.<SHA-1 of the name>.sorvex-swap",
// which holds the scratch folder ".new" (no name a set can have) and the old
// folder under its own name.
const QString swap_suffix = QStringLiteral(".sorvex-swap");
const QString swap_scratch = QStringLiteral(".new");

QString swap_folder_name(const QString& name)
{
    return QLatin1Char('.')
        + QString::fromLatin1(
            QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex())
        + swap_suffix;
}

bool is_swap_folder_name(const QString& name)
{
    static const QRegularExpression form(QStringLiteral("^\\.[0-9a-f]{40}\\.sorvex-swap$"));
    return form.match(name).hasMatch();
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

// Whether everything below `folder` is of what a replacement writes there:
// folders, preset files, and the temporary files that QFile::copy() leaves
// when it is cut short. Anything else (a link, another file) is somebody
// else's.
bool holds_only_replacement_content(const QString& folder)
{
    QDirIterator it(folder, everything, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo& info = it.fileInfo();
        const QString name = info.fileName();
        if (info.isSymLink())
            return false;
        if (info.isDir())
            continue;
        if (!info.isFile()
            || !(name.endsWith(QLatin1String(".sorvexpr"))
                || name.startsWith(QLatin1String("qt_temp."))))
            return false;
    }
    return true;
}

// An old folder that a replacement moved aside to `old_folder`, for the
// folder `name` in `parent`.
void settle_aside(
    const QString& parent, const QString& name, const QString& old_folder, bool may_be_another_sets)
{
    // "..sorvex-old" names no folder of its parent's.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return;
    const QString target = parent + QLatin1Char('/') + name;
    const QFileInfo replacement(target);
    if (!something_at(replacement)) {
        if (QDir().rename(old_folder, target))
            qWarning().noquote() << "put back" << target << "whose replacement never arrived";
        else
            qWarning().noquote() << "cannot put back" << target << "from" << old_folder;
    } else if (replacement.isDir() && !replacement.isSymLink() && !may_be_another_sets) {
        qDebug() << "the replacement of" << target << "arrived; removing" << old_folder;
        folder_safety::remove_tree(old_folder);
    } else {
        qWarning().noquote() << "keeps" << old_folder << "hidden: something else is at" << target;
    }
}

// A scratch folder, which never took its target's place.
void settle_scratch(const QString& scratch)
{
    if (holds_only_replacement_content(scratch)) {
        qDebug() << "removing the unfinished" << scratch;
        folder_safety::remove_tree(scratch);
    } else {
        qWarning().noquote() << "keeps" << scratch << "which holds more than presets";
    }
}

// The hidden folder in which a long name was being replaced.
void settle_swap_folder(const QString& parent, const QString& swap_folder)
{
    const QFileInfoList entries = QDir(swap_folder).entryInfoList(everything, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !entry.isDir())
            continue;
        if (entry.fileName() == swap_scratch)
            settle_scratch(entry.filePath());
        else
            settle_aside(parent, entry.fileName(), entry.filePath(), false);
    }
    // Only when nothing was left in it.
    QDir().rmdir(swap_folder);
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
        const QFileInfoList hidden = QDir(folder).entryInfoList(
            QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : hidden) {
            const QString entry_name = entry.fileName();
            if (!entry_name.startsWith(QLatin1Char('.')))
                continue;
            if (is_swap_folder_name(entry_name)) {
                settle_swap_folder(folder, entry.filePath());
            } else if (entry_name.endsWith(aside_suffix)) {
                const QString name = entry_name.mid(1, entry_name.size() - 1 - aside_suffix.size());
                settle_aside(folder, name, entry.filePath(), aside_name_may_be_cut(name));
            } else if (entry_name.endsWith(scratch_suffix)) {
                settle_scratch(entry.filePath());
            }
        }
    }
}

} // namespace folder_safety

folder_replacement::folder_replacement(QString target)
    : target_(QDir::cleanPath(std::move(target)))
{
    const QFileInfo info(target_);
    const QString name = info.fileName();
    const QString parent = info.path() + QLatin1Char('/');
    if (!aside_name_may_be_cut(name)) {
        scratch_ = parent + QLatin1Char('.') + name + scratch_suffix;
        aside_ = parent + QLatin1Char('.') + name + aside_suffix;
        return;
    }
    // Cut to fit, two long names could share a scratch folder and an aside,
    // and the aside would no longer say whose it is.
    swap_folder_ = parent + swap_folder_name(name);
    scratch_ = swap_folder_ + QLatin1Char('/') + swap_scratch;
    aside_ = swap_folder_ + QLatin1Char('/') + name;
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
    // Nothing is made through a link (or a file) in the swap folder's place;
    // an old folder a crash left in it stays until the commit.
    bool made = true;
    if (!swap_folder_.isEmpty()) {
        const QFileInfo swap(swap_folder_);
        if (swap.isSymLink() || (swap.exists() && !swap.isDir()))
            made = folder_safety::remove_tree(swap_folder_);
        made = made && QDir().mkpath(swap_folder_);
    }
    made = made && folder_safety::remove_tree(scratch_) && QDir().mkpath(scratch_);
    for (const QString& sub_folder : sub_folders)
        made = made && QDir(scratch_).mkdir(sub_folder);
    if (!made) {
        remove_scratch();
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
        remove_scratch();
        return false;
    }
    // The swap itself should reach the disk before anybody is told it
    // happened; there is no way back from here, so a failure is only logged.
    if (!folder_safety::sync_folder_entries(target.absolutePath()))
        qWarning().noquote() << "cannot sync the folder of" << target_;
    if (moved_aside && !folder_safety::remove_tree(aside_))
        qWarning().noquote() << "cannot remove the replaced" << aside_;
    remove_scratch();
    return true;
}

void folder_replacement::abandon()
{
    active_ = false;
    remove_scratch();
}

void folder_replacement::remove_scratch()
{
    folder_safety::remove_tree(scratch_);
    // The swap folder goes once empty; an old folder that could not be put
    // back keeps it.
    if (!swap_folder_.isEmpty())
        QDir().rmdir(swap_folder_);
}
