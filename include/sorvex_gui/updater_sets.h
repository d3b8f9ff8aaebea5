#pragma once

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

// What the updater page decides about its preset sets before it touches the
// instrument: the name of a dated backup, which backup RESTORE sends, and
// what it asks when a set does not fill the instrument's slots. No widgets.
namespace updater_sets {

// "WORK IN PROGRESS\n" + number + "/256": how far a backup or a restore of
// the updater page has got.
QString progress_text(std::uint32_t number);

// "yy_MM_dd_hh_mm" of `at`, the name of the backup made then: two backups in
// one minute share it.
QString dated_folder_name(const QDateTime& at);

// The newest backup in the dated backups' folder: of its folders that are
// neither links nor hidden (a backup still being written lies hidden beside
// its folder), the last name in character-code order. Dated names sort by
// time; a name with letters sorts after them, upper case before lower case.
// Nothing when there is none.
std::optional<QString> newest_backup(const QString& datesaves);

// A question with "OK" and "NO".
struct question {
    QString text;
    QString extra;
};

// What to ask before `found` presets are restored, or nothing when they fill
// the slots exactly. After OK to too many, only the first
// transfer_limits::slot_count go.
std::optional<question> count_question(std::size_t found);

} // namespace updater_sets
