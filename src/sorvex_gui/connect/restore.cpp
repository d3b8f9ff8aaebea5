// The updater page's RESTORE: the newest dated backup, or the factory set,
// into the instrument. Its answers reach the listeners below while the
// updater page is shown.
#include "sorvex_gui/sorvex_gui.h"

// An answer counts here only when the restore asked for it: an import
// acknowledgement that another workflow awaits, or that nobody asked for,
// must never send a further preset nor end a send.

void sorvex_gui::on_preset_import_succeeded_updater()
{
    if (!answers(awaited_answer::updater_import))
        return;
}

void sorvex_gui::on_preset_import_failed_updater()
{
    if (!answers(awaited_answer::updater_import))
        return;
}
