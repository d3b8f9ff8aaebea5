// The working directory keeps the presets the user arranged, whatever happens
// to the folders its items' files lie in: every workflow that replaces or
// removes such a folder first has them kept in the drafts, and a SAVE points
// the items at the set it has just written. The disk's part is working_set.
#include "sorvex_gui/sorvex_gui.h"

#include "sorvex_gui/lists/list_helper.h"
#include "sorvex_gui/working_set.h"
#include "ui_mainwindow.h"

#include <QDir>
#include <QTreeWidgetItemIterator>

namespace {

using lists::list_helper;

// In slot order, as the batch takes them.
QList<QTreeWidgetItem*> preset_items(QTreeWidget& tree)
{
    QList<QTreeWidgetItem*> items;
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        if (list_helper::get_type(**it) == list_helper::item_type::preset)
            items << *it;
    }
    return items;
}

QStringList paths_of(const QList<QTreeWidgetItem*>& items)
{
    QStringList paths;
    for (const QTreeWidgetItem* item : items)
        paths << list_helper::get_meta(*item).filePath;
    return paths;
}

void point_at(const QList<QTreeWidgetItem*>& items, const QStringList& paths)
{
    for (int i = 0; i < items.size() && i < paths.size(); ++i)
        list_helper::set_meta(*items[i], {list_helper::item_type::preset, paths[i]});
}

} // namespace

bool sorvex_gui::working_directory_uses(const QString& folder)
{
    return working_set::uses(paths_of(preset_items(*ui->list_wd)), folder);
}

bool sorvex_gui::keep_working_directory_out_of(const QString& leaving)
{
    const QList<QTreeWidgetItem*> items = preset_items(*ui->list_wd);
    const QString kept = dataFolder + QStringLiteral("/drafts/kept");
    const auto paths = working_set::keep(paths_of(items), leaving, kept);
    if (!paths) {
        message_box_core(QStringLiteral("ERROR"),
            QStringLiteral("CANNOT KEEP THE WORKING DIRECTORY'S PRESETS"),
            QStringLiteral("CANNOT WRITE ") + QDir::toNativeSeparators(kept)
                + QStringLiteral("\nNOTHING WAS CHANGED"))
            ->exec();
        return false;
    }
    point_at(items, *paths);
    return true;
}

void sorvex_gui::point_working_directory_at(const QStringList& saved)
{
    point_at(preset_items(*ui->list_wd), saved);
}
