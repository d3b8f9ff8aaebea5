#pragma once

namespace lists {

class tree;
class drag_list;

// What the main window's form sets on each of the three trees: header text,
// style sheet, drag and drop, selection, editing and look. One function per
// tree, applied to a freshly constructed tree; what the form leaves at the
// class default is left untouched. The macOS flavour differs in tab-key
// navigation and in the working directory's style sheet; the trees library is
// shared by both window flavours, so the caller's build picks the default.
namespace tree_settings {

enum class flavour { windows, macos };
#ifdef SORVEX_MACOS
inline constexpr flavour this_flavour = flavour::macos;
#else
inline constexpr flavour this_flavour = flavour::windows;
#endif

// The computer library, `list_pc`: drag only, single selection.
void apply_list_pc(tree& list_pc, flavour f = this_flavour);
// The working directory, `list_wd`: internal move until a drag from another
// tree arrives; presets renamed in place.
void apply_list_wd(drag_list& list_wd, flavour f = this_flavour);
// The device list, `list_sorvex`: drag only, single selection, never edited.
void apply_list_sorvex(tree& list_sorvex, flavour f = this_flavour);

} // namespace tree_settings

} // namespace lists
