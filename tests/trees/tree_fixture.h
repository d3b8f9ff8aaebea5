#pragma once

#include "sorvex_gui/lists/list_helper.h"

#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <QVector>

#include <cstdint>

// Real preset files in real folders, and views of a tree that tests compare.
namespace tree_fixture {

using item_type = lists::list_helper::item_type;

// Writes a valid preset file. Its content holds `stored_id` and `stored_name`,
// which need not agree with the file name.
bool write_preset_file(
    const QString& path, std::uint32_t stored_id, const std::string& stored_name);
bool write_text_file(const QString& path, const QByteArray& content = "not a preset");

// A folder of `count` preset files named "NNN.<prefix>NNN.sorvexpr" from slot
// `first_id` on.
bool make_presets_folder(const QString& folder, int count, int first_id, const QString& prefix);

// "BANK A" to "BANK D" with 64 preset files each, named "<prefix>NNN" after
// their slot. The files hold the id 900 + slot and the name "stored", so that
// tests see where a batch takes its ids and names from.
bool make_bank_set(const QString& root, const QString& prefix);

// The expected name of the preset in slot `id` of a set made by make_bank_set.
QString preset_text(const QString& prefix, int id);

// One item of a tree, in pre-order.
struct row {
    int depth = 0;
    QString text;
    item_type type = item_type::ignored;
    QString path;
    int flags = 0;
    bool hidden = false;
    // The user renamed the preset item (list_helper::is_renamed).
    bool renamed = false;

    bool operator==(const row& o) const;
};
QVector<row> snapshot(QTreeWidget& tree);
QVector<row> snapshot(QTreeWidgetItem& item); // the item and its descendants
QString describe(const QVector<row>& rows);

// What the working directory's name editor does to an item when the user
// commits a new name.
void rename_in_editor(QTreeWidgetItem& item, const QString& name);

// The item reached by texts from the top: {"TEMPORARY", "BANK B", "B4"}.
QTreeWidgetItem* item_at(QTreeWidget& tree, const QStringList& texts);

// Collects every log line while alive; only warnings and worse are passed on.
class log_capture {
public:
    log_capture();
    ~log_capture();
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    const QStringList& lines() const { return lines_; }
    bool contains(const QString& line) const { return lines_.contains(line); }
    // The lines that begin with one of `prefixes`, in order.
    QStringList starting_with(const QStringList& prefixes) const;

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
    static log_capture* current;
    QtMessageHandler previous = nullptr;
    QStringList lines_;
};

} // namespace tree_fixture
