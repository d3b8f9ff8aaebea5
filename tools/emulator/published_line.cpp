// The link of published_line.h, made, checked and removed with the system's
// own calls, which never follow it.
#include "published_line.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace sorvex_emulator {

namespace {

QString reason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// What the link at `path` points to; nothing when it is no link.
std::optional<QByteArray> link_target(const QByteArray& path)
{
    struct stat info { };
    if (::lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
        return std::nullopt;
    char target[PATH_MAX];
    const ssize_t size = ::readlink(path.constData(), target, sizeof target);
    if (size < 0 || std::size_t(size) == sizeof target)
        return std::nullopt;
    return QByteArray(target, int(size));
}

// Whether an emulator made this link: it points at a pseudo-terminal, as
// every emulator's does, whether that terminal is still there or not.
bool left_by_an_emulator(const QByteArray& path)
{
    static const QRegularExpression pseudo_terminal(QStringLiteral("^/dev/pts/[0-9]+$"));
    const auto target = link_target(path);
    return target && pseudo_terminal.match(QFile::decodeName(*target)).hasMatch();
}

} // namespace

published_line::published_line(QString line, QString path)
    : line_(std::move(line))
    , path_(std::move(path))
{
    const QByteArray target = QFile::encodeName(line_);
    const QByteArray link = QFile::encodeName(path_);
    if (::symlink(target.constData(), link.constData()) == 0) {
        made_ = true;
        return;
    }
    if (errno != EEXIST) {
        error_ = QStringLiteral("cannot make the link %1: %2").arg(path_, reason());
        return;
    }
    if (!left_by_an_emulator(link)) {
        error_
            = QStringLiteral("%1 is there already and is no emulator's link: it is left as it is")
                  .arg(path_);
        return;
    }
    // The new link is made beside the old one and renamed over it, so that
    // the name points at one line or the other at every moment.
    const QFileInfo where(path_);
    const QByteArray beside = QFile::encodeName(where.path() + QStringLiteral("/.")
        + where.fileName() + QStringLiteral(".%1").arg(::getpid()));
    if (::symlink(target.constData(), beside.constData()) != 0) {
        error_ = QStringLiteral("cannot make the link %1: %2")
                     .arg(QFile::decodeName(beside), reason());
        return;
    }
    if (::rename(beside.constData(), link.constData()) != 0) {
        error_ = QStringLiteral("cannot replace the link %1: %2").arg(path_, reason());
        ::unlink(beside.constData());
        return;
    }
    made_ = true;
}

published_line::~published_line()
{
    if (!made_)
        return;
    const QByteArray link = QFile::encodeName(path_);
    // Another emulator may have taken the name over since.
    if (link_target(link) == QFile::encodeName(line_))
        ::unlink(link.constData());
}

} // namespace sorvex_emulator
