/*
 * Builds the program's folder paths from Qt standard locations, and trims names to a UTF-8 byte
 * budget.
 */
#include "sorvex_gui/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace sorvex_paths {

QString documents_folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
        + QStringLiteral("/Sorvex Preset Manager");
}

QString data_folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/Sorvex Preset Manager");
}

QString shipped_resources()
{
    return QDir::cleanPath(
        QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources"));
}

QString name_within(const QString& name, int bytes)
{
    int used = 0;
    int end = 0;
    while (end < name.size()) {
        const bool pair = name.at(end).isHighSurrogate() && end + 1 < name.size()
            && name.at(end + 1).isLowSurrogate();
        const uint code = pair ? QChar::surrogateToUcs4(name.at(end), name.at(end + 1))
                               : name.at(end).unicode();
        // This is the UTF-8 length of the character: U+00E9 takes 2 bytes, U+20AC takes 3, and a
        // pair such as U+1F600 takes 4. A lone surrogate counts as 3.
        const int size = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        // The loop stops before a character that would overflow, so a pair is never split. For
        // example, with bytes 5 and "aé€", a (1) and é (2) fit, but € (3) would make 6, so the
        // result is "aé".
        if (used + size > bytes)
            break;
        used += size;
        end += pair ? 2 : 1;
    }
    return name.left(end);
}

} // namespace sorvex_paths
