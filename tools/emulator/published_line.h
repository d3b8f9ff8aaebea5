#pragma once

// A name that stays put for the emulator's line. Every emulator gets another
// pseudo-terminal (/dev/pts/N), which a program already running was never
// told of; a symbolic link of a fixed path that each emulator points at its
// own line lets that program find a restarted emulator under the same name:
//
//     sorvex_emulator::emulator device;
//     sorvex_emulator::published_line link(device.port_name(), "/run/user/1000/sorvex-line");
//     if (!link.ok())
//         ... link.error_string()
//
// The link is made at construction and removed at destruction, but only
// while it still points at this line: a second emulator given the same path
// takes the name over, and the first leaves it to the second when it ends.
// A link that points at a pseudo-terminal is taken for one an emulator left
// (one that was killed before it could remove it) and is replaced in one
// step, so the name never goes missing. Anything else at the path (a file, a
// folder, a link to anywhere else) is never touched: publishing fails.
#include <QString>

namespace sorvex_emulator {

class published_line {
public:
    // Links `path` to `line`, a pseudo-terminal's path. Check ok().
    published_line(QString line, QString path);
    // Removes the link if it still points at the line.
    ~published_line();
    published_line(const published_line&) = delete;
    published_line& operator=(const published_line&) = delete;

    bool ok() const { return made_; }
    // Why the link could not be made, naming the path.
    QString error_string() const { return error_; }

private:
    QString line_;
    QString path_;
    QString error_;
    bool made_ = false;
};

} // namespace sorvex_emulator
