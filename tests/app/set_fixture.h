#pragma once

// What the tests of saving and importing sets share: the whole state of a
// folder and a folder on another file system.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <memory>

#include <sys/stat.h>

namespace set_fixture {

// Every entry below `folder` (hidden ones and links too, links not followed)
// with the contents of its files; folders and links map to "<folder>" and
// "<link>". Two equal states mean nothing below `folder` changed.
inline QMap<QString, QByteArray> state_of(const QString& folder)
{
    QMap<QString, QByteArray> state;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(folder).relativeFilePath(path);
        if (it.fileInfo().isSymLink()) {
            state.insert(name, "<link>");
        } else if (it.fileInfo().isDir()) {
            state.insert(name, "<folder>");
        } else {
            QFile file(path);
            state.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : "<unreadable>");
        }
    }
    return state;
}

// A temporary folder in memory (/dev/shm), on another file system than
// `here`; null when there is none such.
inline std::unique_ptr<QTemporaryDir> elsewhere_than(const QString& here)
{
    auto dir = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/sorvex-test-XXXXXX"));
    struct stat ours { };
    struct stat theirs { };
    if (!dir->isValid() || ::stat(QFile::encodeName(here).constData(), &ours) != 0
        || ::stat(QFile::encodeName(dir->path()).constData(), &theirs) != 0
        || ours.st_dev == theirs.st_dev)
        return nullptr;
    return dir;
}

} // namespace set_fixture
