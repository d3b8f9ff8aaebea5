#include "sorvex_gui/folder_replacement.h"

#include "sorvex_gui/paths.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>

#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dirent.h>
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

// Names taken by what the program may not remove are passed by for these
// with a number ("-1" to "-99"): enough for any folder, and the number
// still fits a name beside the longest name given such a suffix.
constexpr int name_choices = 100;

// The forms of the names of scratch folders and old folders moved aside;
// the number, when there is one, follows the suffix.
const QRegularExpression& scratch_form()
{
    static const QRegularExpression form(QStringLiteral("\\.new(-[1-9][0-9]*)?$"));
    return form;
}

const QRegularExpression& aside_form()
{
    static const QRegularExpression form(QStringLiteral("^\\.(.*)\\.sorvex-old(-[1-9][0-9]*)?$"));
    return form;
}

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

// The name of the swap folder without its number; empty when `name` is no
// swap folder's.
QString unnumbered_swap_folder_name(const QString& name)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\.[0-9a-f]{40}\\.sorvex-swap)(-[1-9][0-9]*)?$"));
    return form.match(name).captured(1);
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

// What the marker of an old folder becomes once its replacement is in place.
QString replaced_marker()
{
    return QStringLiteral(".sorvex-replaced");
}

bool is_marker_name(const QString& name)
{
    return name == marker() || name == replaced_marker();
}

QString marker_in(const QString& folder)
{
    return folder + QLatin1Char('/') + marker();
}

QString replaced_marker_in(const QString& folder)
{
    return folder + QLatin1Char('/') + replaced_marker();
}

// A file of its own (a link of the name is none).
bool is_own_file(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
}

bool is_marked(const QString& folder)
{
    return is_own_file(marker_in(folder)) || is_own_file(replaced_marker_in(folder));
}

// An old folder whose replacement arrived: it waits only to be removed.
bool is_replaced(const QString& folder)
{
    return is_own_file(replaced_marker_in(folder));
}

bool is_folder_of_its_own(const QFileInfo& info)
{
    return info.isDir() && !info.isSymLink();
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

// Removes the markers from `folder`, if they are there; true when none is
// left.
bool unmark(const QString& folder)
{
    bool unmarked = true;
    for (const QString& path : {marker_in(folder), replaced_marker_in(folder)}) {
        const QFileInfo info(path);
        if (info.isSymLink() || info.isFile())
            unmarked = QFile::remove(path) && unmarked;
        else
            unmarked = !info.exists() && unmarked;
    }
    return unmarked;
}

// Records in the old folder `folder`, moved aside, that its replacement is in
// place: a rename within the folder, which takes no room on a full disk.
bool record_replaced(const QString& folder)
{
    const QString done = replaced_marker_in(folder);
    const QFileInfo info(done);
    if ((info.isSymLink() || info.isFile()) && !QFile::remove(done))
        return false;
    return QDir().rename(marker_in(folder), done);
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

// sync_tree() but for `folder` itself.
bool sync_below(const QString& folder)
{
    bool synced = true;
    QStringList folders;
    const QStringList own_markers{marker_in(folder), replaced_marker_in(folder)};
    QDirIterator it(folder, everything, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo& info = it.fileInfo();
        // A link is an entry of its folder, synced with it; special files
        // hold nothing to sync (and opening a pipe would block). A marker is
        // empty, and leaves before the content is of any use.
        if (info.isSymLink() || own_markers.contains(path))
            continue;
        if (info.isDir())
            folders << path;
        else if (info.isFile())
            synced = sync_one(path, kind::file) && synced;
    }
    // Folders after their contents, the deepest first.
    for (auto folder_it = folders.crbegin(); folder_it != folders.crend(); ++folder_it)
        synced = sync_one(*folder_it, kind::folder) && synced;
    return synced;
}

// Whether everything below `folder` is of what a replacement writes there:
// its marker, folders, preset files, and the temporary files that
// QFile::copy() leaves when it is cut short. Anything else (a link, another
// file) is somebody else's.
bool holds_only_replacement_content(const QString& folder)
{
    const QStringList own_markers{marker_in(folder), replaced_marker_in(folder)};
    QDirIterator it(folder, everything, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo& info = it.fileInfo();
        const QString name = info.fileName();
        if (info.isSymLink())
            return false;
        if (info.isDir() || (own_markers.contains(path) && info.isFile()))
            continue;
        if (!info.isFile()
            || !(name.endsWith(QLatin1String(".sorvexpr"))
                || name.startsWith(QLatin1String("qt_temp."))))
            return false;
    }
    return true;
}

std::atomic<folder_safety::removal_hook> removal_hook_in_use{nullptr};

void note_error(folder_safety::removal_report* report, int error)
{
    if (report && report->error == 0)
        report->error = error;
}

// Removes one entry: a file, a link, a special file or an empty folder.
bool remove_entry(const QString& path, bool folder, folder_safety::removal_report* report)
{
    int error = 0;
    if (const folder_safety::removal_hook hook = removal_hook_in_use.load())
        error = hook(path);
    bool removed = false;
    if (error == 0) {
#ifdef Q_OS_WIN
        removed = folder ? QDir().rmdir(path) : QFile::remove(path);
#else
        const QByteArray native = QFile::encodeName(path);
        removed = (folder ? ::rmdir(native.constData()) : ::unlink(native.constData())) == 0;
        if (!removed)
            error = errno;
#endif
    }
    if (!removed)
        note_error(report, error);
    return removed;
}

// Removes `folder` with everything below it, in name order, its marker
// files after everything else and itself last: a removal cut short (a
// failure, a crash) leaves a marked folder marked.
bool remove_folder(const QString& folder, folder_safety::removal_report* report)
{
#ifndef Q_OS_WIN
    // A folder that cannot be listed would list as empty.
    DIR* listed = ::opendir(QFile::encodeName(folder).constData());
    if (!listed) {
        note_error(report, errno);
        return false;
    }
    ::closedir(listed);
#endif
    QStringList markers;
    const QFileInfoList entries = QDir(folder).entryInfoList(everything, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const bool is_folder = is_folder_of_its_own(entry);
        if (!is_folder && is_marker_name(entry.fileName())) {
            markers << entry.filePath();
            continue;
        }
        // Links are unlinked, never walked into.
        if (is_folder ? !remove_folder(entry.filePath(), report)
                      : !remove_entry(entry.filePath(), false, report))
            return false;
        if (report)
            ++(is_folder ? report->folders : report->files);
    }
    for (const QString& marker_file : markers) {
        if (!remove_entry(marker_file, false, report))
            return false;
        if (report)
            ++report->files;
    }
    return remove_entry(folder, true, report);
}

// Runs remove_tree(), and leaves its reason in errno when it fails.
bool remove_tree_setting_errno(const QString& path)
{
    folder_safety::removal_report report;
    if (folder_safety::remove_tree(path, &report))
        return true;
    errno = report.error;
    return false;
}

// Whether `scratch` is a scratch folder that a start would remove: marked,
// holding nothing that no replacement writes.
bool removable_scratch(const QString& scratch)
{
    return is_folder_of_its_own(QFileInfo(scratch)) && is_marked(scratch)
        && holds_only_replacement_content(scratch);
}

// Whether `old_folder`, moved aside from `target`, is one that a start would
// remove: marked, and its replacement arrived (recorded in it, or a folder is
// at the target).
bool removable_aside(const QString& old_folder, const QString& target)
{
    if (!is_folder_of_its_own(QFileInfo(old_folder)))
        return false;
    return is_replaced(old_folder)
        || (is_marked(old_folder) && is_folder_of_its_own(QFileInfo(target)));
}

// Whether nothing at all is in `folder`.
bool is_empty_folder(const QString& folder)
{
    return QDir(folder).entryList(everything).isEmpty();
}

// An old folder that a replacement moved aside to `old_folder`, for the
// folder `name` in `parent`. `numbered` when its name carries a number,
// which no earlier version gave.
void settle_aside(const QString& parent, const QString& name, const QString& old_folder,
    bool may_be_another_sets, bool numbered)
{
    // "..sorvex-old" names no folder of its parent's.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return;
    const QString target = parent + QLatin1Char('/') + name;
    // Whatever is at its name now: the user may have deleted the new set
    // since.
    if (is_replaced(old_folder)) {
        qDebug() << "the replacement of" << target << "arrived; removing" << old_folder;
        folder_safety::remove_tree(old_folder);
        return;
    }
    const QFileInfo replacement(target);
    if (!something_at(replacement)) {
        // Earlier versions wrote no marker; but none of them gave a number,
        // and an empty folder holds nothing to put back (a removal cut
        // short just after its marker leaves one).
        if (!is_marked(old_folder) && (numbered || is_empty_folder(old_folder))) {
            qWarning().noquote() << "keeps" << old_folder
                                 << "hidden: nothing in it says that this program moved it aside";
            return;
        }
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
    const QString swap_name = unnumbered_swap_folder_name(QFileInfo(swap_folder).fileName());
    const QFileInfoList entries = QDir(swap_folder).entryInfoList(everything, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !entry.isDir())
            continue;
        if (entry.fileName() == swap_scratch)
            settle_scratch(entry.filePath());
        else if (swap_folder_name(entry.fileName()) == swap_name)
            settle_aside(parent, entry.fileName(), entry.filePath(), false, false);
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

QString replaced_marker_name()
{
    return replaced_marker();
}

bool remove_tree(const QString& path, removal_report* report)
{
    const QFileInfo info(path);
    if (!something_at(info))
        return true;
    if (info.isSymLink() || !info.isDir())
        return remove_entry(path, false, report);
    return remove_folder(path, report);
}

void set_removal_hook(removal_hook hook)
{
    removal_hook_in_use = hook;
}

bool sync_tree(const QString& folder)
{
    const bool synced = sync_below(folder);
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
            const QRegularExpressionMatch aside = aside_form().match(entry_name);
            if (!unnumbered_swap_folder_name(entry_name).isEmpty()) {
                settle_swap_folder(folder, entry.filePath());
            } else if (aside.hasMatch()) {
                const QString name = aside.captured(1);
                const bool numbered = aside.capturedStart(2) >= 0;
                settle_aside(folder, name, entry.filePath(),
                    !numbered && aside_name_may_be_cut(name), numbered);
            } else if (scratch_form().match(entry_name).hasMatch()) {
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
    use_names(0);
}

void folder_replacement::use_names(int slot)
{
    const QFileInfo info(target_);
    const QString name = info.fileName();
    const QString parent = info.path() + QLatin1Char('/');
    const QString number = slot == 0 ? QString() : QStringLiteral("-%1").arg(slot);
    if (!aside_name_may_be_cut(name)) {
        swap_folder_.clear();
        scratch_ = parent + QLatin1Char('.') + name + scratch_suffix + number;
        aside_ = parent + QLatin1Char('.') + name + aside_suffix + number;
        return;
    }
    // Cut to fit, two long names could share a scratch folder and an aside,
    // and the aside would no longer say whose it is.
    swap_folder_ = parent + swap_folder_name(name) + number;
    scratch_ = swap_folder_ + QLatin1Char('/') + swap_scratch;
    aside_ = swap_folder_ + QLatin1Char('/') + name;
}

bool folder_replacement::names_usable() const
{
    if (!swap_folder_.isEmpty()) {
        const QFileInfo swap(swap_folder_);
        if (!something_at(swap))
            return true;
        if (!is_folder_of_its_own(swap) || !is_marked(swap_folder_))
            return false;
    }
    const auto free_or
        = [](const QString& path, bool ours) { return ours || !something_at(QFileInfo(path)); };
    return free_or(scratch_, removable_scratch(scratch_))
        && free_or(aside_, removable_aside(aside_, target_));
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
    // A hidden folder in the way that a start would keep (a folder of the
    // user's, an old folder waiting to be put back) is passed by.
    int slot = 0;
    for (use_names(slot); !names_usable(); use_names(slot)) {
        if (++slot == name_choices) {
            use_names(0);
            qWarning().noquote() << "cannot replace" << target_ << "beside" << scratch_
                                 << "and the like: they are not this program's own";
            error_ = EEXIST;
            return false;
        }
    }
    if (slot > 0)
        qWarning().noquote() << "replaces" << target_ << "through" << scratch_
                             << "since hidden folders of the first names are not its own";
    bool made = true;
    if (!swap_folder_.isEmpty()) {
        made = attempt([this] { return QDir().mkpath(swap_folder_); })
            && attempt([this] { return mark(swap_folder_); });
    }
    // Made here and never again: whoever writes into the scratch folder makes
    // only folders below it, so that writing fails once it is gone rather
    // than make a new one that the commit would take for complete.
    made = made && attempt([this] { return remove_tree_setting_errno(scratch_); })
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
    // made. It keeps it while the long sync of its content runs, so that a
    // crash then leaves it the program's own.
    bool swapped = is_marked(scratch_) && attempt([this] { return sync_below(scratch_); })
        && attempt([this] { return unmark(scratch_); })
        && attempt([this] { return folder_safety::sync_folder_entries(scratch_); })
        && !target.isSymLink() && (!target.exists() || target.isDir());
    bool moved_aside = false;
    if (swapped && target.exists()) {
        // What came to the aside's name since begin() is removed only when
        // a start would remove it.
        const auto clear_aside = [this] {
            if (!something_at(QFileInfo(aside_)))
                return true;
            if (removable_aside(aside_, target_))
                return remove_tree_setting_errno(aside_);
            errno = EEXIST;
            return false;
        };
        // Marked as ours just before it goes aside, so that a start after a
        // crash may remove it once the new content is in its place.
        const bool marked = attempt(clear_aside) && attempt([this] { return mark(target_); });
        swapped = marked && attempt([this] { return QDir().rename(target_, aside_); });
        if (!swapped && marked)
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
    if (moved_aside) {
        // Recorded before anything of it goes, so that a start removes what
        // a crash leaves of it, even once the new set is deleted too.
        if (!record_replaced(aside_))
            qWarning().noquote() << "cannot mark" << aside_ << "as replaced";
        if (!folder_safety::remove_tree(aside_))
            qWarning().noquote() << "cannot remove the replaced" << aside_;
    }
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
