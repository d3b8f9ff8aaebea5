// The updater page's BACKUP: the instrument's presets into a dated folder of
// the data folder. Its answers reach the listeners below while the updater
// page is shown.
#include "sorvex_gui/sorvex_gui.h"

// An answer counts here only when the updater page's own backup asked for it.
// Whatever else arrives while this page is shown (the answer a cancelled
// editor-page backup still waited for, or one nobody asked for) belongs to no
// dated backup, and must never be filed into one, nor end or advance the
// workflow that asked for it.

void sorvex_gui::on_preset_export_end_updater()
{
    if (!answers(awaited_answer::updater_export))
        return;
}

void sorvex_gui::on_preset_export_request_nacked_updater()
{
    if (!answers(awaited_answer::updater_export))
        return;
}
