#include "sorvex_gui/folder_replacement.h"

#include "sorvex_gui/paths.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>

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

// What says that a hidden folder is the program's own: begin() writes it into
// the scratch folder (and the swap folder), commit() into the old folder just
// before it moves it aside. A start removes nothing hidden without it.
QString marker()
{
    return QStringLiteral(".sorvex-replacement");
}

QString marker_in(const QString& folder)
{
    return folder + QLatin1Char('/') + marker();
}

// A marker file of its own (a link of the name is none).
bool is_marked(const QString& folder)
{
    const QFileInfo info(marker_in(folder));
    return info.isFile() && !info.isSymLink();
}

// Writes the marker into `folder`: a new, empty file, so that it takes no
// room on a disk that is all but full (one a crash left is replaced; a link
// of its name is removed, never written through).
bool mark(const QString& folder)
{
    const QString path = marker_in(folder);
    const QFileInfo info(path);
    if ((info.isSymLink() || info.isFile()) && !QFile::remove(path))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

// Removes the marker from `folder`, if it is there; true when none is left.
bool unmark(const QString& folder)
{
    const QString path = marker_in(folder);
    const QFileInfo info(path);
    if (info.isSymLink() || info.isFile())
        return QFile::remove(path);
    return !info.exists();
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
// its marker, folders, preset files, and the temporary files that
// QFile::copy() leaves when it is cut short. Anything else (a link, another
// file) is somebody else's.
bool holds_only_replacement_content(const QString& folder)
{
    const QString own_marker = marker_in(folder);
    QDirIterator it(folder, everything, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo& info = it.fileInfo();
        const QString name = info.fileName();
        if (info.isSymLink())
            return false;
        if (info.isDir() || (path == own_marker && info.isFile()))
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
        if (!QDir().rename(old_folder, target)) {
            qWarning().noquote() << "cannot put back" << target << "from" << old_folder;
            return;
        }
        qWarning().noquote() << "put back" << target << "whose replacement never arrived";
        // A folder of the user's again, which says nothing of replacements.
        if (!unmark(target))
            qWarning().noquote() << "cannot remove" << marker_in(target);
    } else if (replacement.isDir() && !replacement.isSymLink() && !may_be_another_sets
        && is_marked(old_folder)) {
        qDebug() << "the replacement of" << target << "arrived; removing" << old_folder;
        folder_safety::remove_tree(old_folder);
    } else if (replacement.isDir() && !replacement.isSymLink() && !may_be_another_sets) {
        qWarning().noquote() << "keeps" << old_folder
                             << "hidden: nothing in it says that this program moved it aside";
    } else {
        qWarning().noquote() << "keeps" << old_folder << "hidden: something else is at" << target;
    }
}

// A scratch folder, which never took its target's place.
void settle_scratch(const QString& scratch)
{
    if (!is_marked(scratch)) {
        qWarning().noquote() << "keeps" << scratch << "which nothing in it says this program made";
    } else if (holds_only_replacement_content(scratch)) {
        qDebug() << "removing the unfinished" << scratch;
        folder_safety::remove_tree(scratch);
    } else {
        qWarning().noquote() << "keeps" << scratch << "which holds more than presets";
    }
}

// Removes the swap folder once nothing but its marker is left in it.
void remove_swap_folder_if_done(const QString& swap_folder)
{
    const QStringList left = QDir(swap_folder).entryList(everything);
    if (left == QStringList{marker()} && is_marked(swap_folder))
        unmark(swap_folder);
    QDir().rmdir(swap_folder);
}

// The hidden folder in which a long name was being replaced. Its name is
// made from the name of the folder it replaced; an old folder in it whose
// name does not give it is nobody's that this program knows.
void settle_swap_folder(const QString& parent, const QString& swap_folder)
{
    const QString swap_name = QFileInfo(swap_folder).fileName();
    const QFileInfoList entries = QDir(swap_folder).entryInfoList(everything, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !entry.isDir())
            continue;
        if (entry.fileName() == swap_scratch)
            settle_scratch(entry.filePath());
        else if (swap_folder_name(entry.fileName()) == swap_name)
            settle_aside(parent, entry.fileName(), entry.filePath(), false);
        else
            qWarning().noquote() << "keeps" << entry.filePath()
                                 << "whose name is not the one its folder was made for";
    }
    remove_swap_folder_if_done(swap_folder);
}

} // namespace

namespace folder_safety {

QString marker_name()
{
    return marker();
}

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

template <typename Call> bool folder_replacement::attempt(Call call)
{
    errno = 0;
    const bool done = call();
    if (!done && error_ == 0)
        error_ = errno;
    return done;
}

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
    error_ = 0;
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
            made = attempt([this] { return folder_safety::remove_tree(swap_folder_); });
        made = made && attempt([this] { return QDir().mkpath(swap_folder_); })
            && attempt([this] { return mark(swap_folder_); });
    }
    // Made here and never again: whoever writes into the scratch folder makes
    // only folders below it, so that writing fails once it is gone rather
    // than make a new one that the commit would take for complete.
    made = made && attempt([this] { return folder_safety::remove_tree(scratch_); })
        && attempt([this] {
               return swap_folder_.isEmpty() ? QDir().mkpath(scratch_) : QDir().mkdir(scratch_);
           })
        && attempt([this] { return mark(scratch_); });
    for (const QString& sub_folder : sub_folders)
        made = made && attempt([&] { return QDir(scratch_).mkdir(sub_folder); });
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
    error_ = 0;
    const QFileInfo target(target_);
    // The new content takes the target's place without the marker; a
    // scratch folder that has lost it (or itself) is no longer the one begin()
    // made.
    bool swapped = is_marked(scratch_) && attempt([this] { return unmark(scratch_); })
        && attempt([this] { return folder_safety::sync_tree(scratch_); }) && !target.isSymLink()
        && (!target.exists() || target.isDir());
    bool moved_aside = false;
    if (swapped && target.exists()) {
        // Marked as ours just before it goes aside, so that a start after a
        // crash may remove it once the new content is in its place.
        swapped = attempt([this] { return folder_safety::remove_tree(aside_); })
            && attempt([this] { return mark(target_); })
            && attempt([this] { return QDir().rename(target_, aside_); });
        if (!swapped)
            unmark(target_);
        moved_aside = swapped;
    }
    if (swapped) {
        swapped = attempt([this] { return QDir().rename(scratch_, target_); });
        if (!swapped && moved_aside) {
            if (QDir().rename(aside_, target_))
                unmark(target_);
            else
                qWarning().noquote() << "cannot put back" << target_ << "from" << aside_;
        }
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
    // The swap folder goes once empty but for its marker; an old folder that
    // could not be put back keeps it.
    if (!swap_folder_.isEmpty())
        remove_swap_folder_if_done(swap_folder_);
}
