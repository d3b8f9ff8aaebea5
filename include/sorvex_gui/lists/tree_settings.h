#pragma once

namespace lists {

class tree;
class drag_list;

// What the main window's form sets on each of the three trees: header text,
// style sheet, drag and drop, selection, editing and look. One function per
// tree, applied to a freshly constructed tree; what the form leaves at the
// class default is left untouched. The macOS flavour (SORVEX_MACOS) differs in
// tab-key navigation and in the working directory's style sheet.
namespace tree_settings {

// The computer library, `list_pc`: drag only, single selection.
void apply_list_pc(tree& list_pc);
// The working directory, `list_wd`: internal move until a drag from another
// tree arrives; presets renamed in place.
void apply_list_wd(drag_list& list_wd);
// The device list, `list_sorvex`: drag only, single selection, never edited.
void apply_list_sorvex(tree& list_sorvex);

} // namespace tree_settings

} // namespace lists
