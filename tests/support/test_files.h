#pragma once

#include <QByteArray>
#include <QString>

// Small files the tests write and read back.
namespace test_files {

// Writes `content` to `path`, making its folders; false when any of it fails.
bool write_file(const QString& path, const QByteArray& content = "text");
// The whole file, or "<unreadable>" when it cannot be read (a missing file
// included), so that a comparison shows what went wrong.
QByteArray read_file(const QString& path);
// Whether some open file description (a running copy of the program, or
// this process's own lock) holds an advisory lock on the file at `path`; a
// probe of its own, which takes and drops nothing.
bool someone_holds_lock(const QString& path);

} // namespace test_files
