#include "sorvex_gui/updater_sets.h"

#include "sorvex_gui/connect/transfer_limits.h"

#include <QDir>
#include <QStringList>

#include <algorithm>

namespace updater_sets {

QString progress_text(std::uint32_t number)
{
    return QStringLiteral("WORK IN PROGRESS\n%1/256").arg(number);
}

QString dated_folder_name(const QDateTime& at)
{
    return at.toString(QStringLiteral("yy_MM_dd_hh_mm"));
}

std::optional<QString> newest_backup(const QString& datesaves)
{
    // Without QDir::Hidden, hidden folders are not listed. The program's own
    // scratch folders begin with a dot, which hides them only where the file
    // system says so: they are left out by name as well.
    QStringList names = QDir(datesaves).entryList(
        QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::NoSort);
    names.erase(std::remove_if(names.begin(), names.end(),
                    [](const QString& name) { return name.startsWith(QLatin1Char('.')); }),
        names.end());
    if (names.isEmpty())
        return std::nullopt;
    // QString's operator< compares UTF-16 code units: no locale, no case
    // folding.
    return *std::max_element(names.cbegin(), names.cend());
}

std::optional<question> count_question(std::size_t found)
{
    if (found == transfer_limits::slot_count)
        return std::nullopt;
    if (found < transfer_limits::slot_count)
        return question{
            QStringLiteral("NOT ENOUGH PRESETS\nONLY %1 PRESETS FOUND ON YOUR LAST BACKUP")
                .arg(found),
            QStringLiteral("ARE YOU SURE?")};
    return question{QStringLiteral("TOO MANY PRESETS"),
        QStringLiteral("ONLY THE FIRST 256 PRESETS WILL BE SEND")};
}

} // namespace updater_sets
