// What the window says about a folder of the library once SAVE, IMPORT or a
// delete has replaced or removed it.
//
// The device list offers what the instrument held at the last editor-page
// backup, as the files that backup wrote. Those files lie in a folder of the
// library, which SAVE and IMPORT may replace and the user may delete; from
// then on the list's items would stand for other presets, or for files that
// are gone, and a drag would bring another sound into the working directory
// (nothing shows it when presets share a name), or a file that fails the next
// SEND. So the list goes back to its hidden skeleton, as after a refused
// backup, and offers nothing until the next backup fills it again. Keeping
// copies of its presets instead would make the list show a backup that is no
// longer in the library.
//
// A backup that the instrument's going cut off says, when its time-out comes,
// that the folder it was writing keeps the earlier backup there. Once a SAVE
// or an IMPORT has replaced that folder, it keeps no such thing, and the box
// must not say it does.
#include "sorvex_gui/sorvex_gui.h"

#include "sorvex_gui/contained_paths.h"
#include "sorvex_gui/lists/list_helper.h"
#include "ui_mainwindow.h"

#include <QTreeWidgetItemIterator>

namespace {

// Whether replacing or removing `replaced` touches `folder`: it is that
// folder, lies in it, or holds it.
bool touches(const QString& replaced, const QString& folder)
{
    return contained_paths::at_or_below(folder, replaced)
        || contained_paths::at_or_below(replaced, folder);
}

} // namespace

void sorvex_gui::library_folder_replaced(const QString& folder)
{
    if (touches(folder, cut_off_kept_in))
        cut_off_kept_in.clear();
    QTreeWidgetItem* set = ui->list_sorvex->topLevelItem(0);
    if (!set)
        return;
    // The folder the list's items lie in; empty before the first backup.
    const QString shown = lists::list_helper::get_meta(*set).filePath;
    if (touches(folder, shown))
        filler.reset(shown, QTreeWidgetItemIterator(ui->list_sorvex));
}
