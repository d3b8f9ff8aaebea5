// The main window's form is an interface: the window and every workflow reach
// its widgets by object name, and its "on_" slots connect by name. These
// tests pin the names, classes, cells, sizes, policies, style sheets and tree
// settings down for the flavour this executable is built with.
#include "test_main.h"

#include "form_host.h"
#include "sorvex_gui/lists/tree_settings.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>

#include <memory>
#include <optional>

namespace {

// Qt's largest widget size, which a widget reports as its maximum when nothing limits it; the
// tables use it for limits the form leaves open in one or both directions.
constexpr int MAX = QWIDGETSIZE_MAX;
using SP = QSizePolicy;

#ifdef SORVEX_MACOS
// A plain constant lets one expression pick per-flavour values, such as the window height in
// window_properties or the tab navigation in tree_rows, without another preprocessor branch.
constexpr bool macos = true;
#else
constexpr bool macos = false;
#endif

// A widget's place in the form: its class, its grid cell (none for the central
// widget and the stacked pages), its size limits and its size policy.
struct widget_row {
    // The object name that findChild looks up; the data functions also use it as the test row
    // name, so two rows with one name would give two test rows with the same label.
    const char* name;
    // Compared with metaObject()->className(), except "lists::drag_list", which the test checks
    // with dynamic_cast instead.
    const char* class_name;
    // Object name of the grid that holds the widget; nullptr skips the cell check, because the
    // central widget and the stacked pages sit in no grid cell.
    const char* layout;
    // As getItemPosition reports them: rows and columns are spans, so off macOS button_browse at
    // 0,0 spanning 4 rows covers rows 0 to 3 of gridLayout_2.
    int row, column, rows, columns;
    // Compared exactly with minimumSize and maximumSize, so a maximum below the minimum, as on
    // label_main, is kept as the form sets it.
    QSize min, max;
    SP::Policy horizontal, vertical;
};

// A zero minimum, which is what a widget has when the form sets none.
const QSize none(0, 0);
// Both dimensions at MAX: the maximum a widget has when the form sets none.
const QSize unlimited(MAX, MAX);

// clang-format off
const widget_row widget_rows[] = {
    {"centralwidget", "QWidget", nullptr, 0, 0, 1, 1, none, unlimited, SP::Preferred, SP::Preferred},
    {"pages_up", "QStackedWidget", "gridLayout_3", 0, 0, 1, 1, none, unlimited, SP::Preferred, SP::Fixed},
    {"page_up_editor", "QWidget", nullptr, 0, 0, 1, 1, none, unlimited, SP::Preferred, SP::Fixed},
    {"up_frame", "QFrame", "gridLayout_10", 0, 0, 1, 1, {0, 120}, unlimited, SP::Preferred, SP::Fixed},
#ifdef SORVEX_MACOS
    {"label_main", "QLabel", "gridLayout_16", 0, 0, 1, 1, {486, 120}, {360, 120}, SP::Preferred, SP::Fixed},
#else
    {"label_main", "QLabel", "gridLayout_8", 0, 0, 1, 1, {486, 120}, {420, 120}, SP::Preferred, SP::Fixed},
#endif
    {"page_up_updater", "QWidget", nullptr, 0, 0, 1, 1, none, unlimited, SP::Preferred, SP::Fixed},
    {"up_frame_2", "QFrame", "gridLayout_13", 0, 0, 1, 1, {0, 120}, unlimited, SP::Preferred, SP::Fixed},
#ifdef SORVEX_MACOS
    {"label_main_2", "QLabel", "gridLayout_17", 0, 0, 1, 1, {486, 120}, {360, 120}, SP::Preferred, SP::Fixed},
#else
    {"label_main_2", "QLabel", "gridLayout_15", 0, 0, 1, 1, {486, 120}, {425, 120}, SP::Preferred, SP::Fixed},
#endif
    {"down_frame", "QFrame", "gridLayout_3", 1, 0, 1, 1, none, unlimited, SP::Preferred, SP::Expanding},
    {"pages", "QStackedWidget", "gridLayout_4", 0, 0, 1, 1, none, unlimited, SP::Preferred, SP::Expanding},
    {"page_list", "QWidget", nullptr, 0, 0, 1, 1, none, unlimited, SP::Preferred, SP::Expanding},
#ifdef SORVEX_MACOS
    {"frame_2", "QFrame", "gridLayout_5", 0, 0, 1, 1, {782, 545}, {782, MAX}, SP::Preferred, SP::Expanding},
    {"frame", "QFrame", "gridLayout_8", 0, 0, 1, 3, none, {MAX, 67}, SP::Preferred, SP::Preferred},
    {"button_browse", "QPushButton", "gridLayout_2", 0, 0, 1, 1, {250, 53}, {250, 53}, SP::Minimum, SP::Minimum},
    {"frame_5", "QFrame", "gridLayout_2", 0, 1, 1, 1, {238, 59}, {250, 59}, SP::Preferred, SP::Preferred},
    {"button_send", "QPushButton", "gridLayout_15", 0, 0, 1, 1, {250, 25}, {250, 25}, SP::Minimum, SP::Minimum},
    {"button_save", "QPushButton", "gridLayout_15", 1, 0, 1, 1, {250, 25}, {250, 25}, SP::Minimum, SP::Minimum},
    {"button_backup", "QPushButton", "gridLayout_2", 0, 2, 1, 1, {250, 53}, {250, 53}, SP::Minimum, SP::Minimum},
    {"list_pc", "lists::tree", "gridLayout_8", 1, 0, 1, 1, {250, 420}, {250, 2000}, SP::Fixed, SP::Expanding},
    {"list_wd", "lists::drag_list", "gridLayout_8", 1, 1, 1, 1, {250, 420}, {250, MAX}, SP::Fixed, SP::Expanding},
    {"list_sorvex", "lists::tree", "gridLayout_8", 1, 2, 1, 1, {250, 420}, {250, MAX}, SP::Fixed, SP::Expanding},
#else
    {"frame_2", "QFrame", "gridLayout_5", 0, 0, 1, 1, {100, 0}, unlimited, SP::Preferred, SP::Expanding},
    {"button_browse", "QPushButton", "gridLayout_2", 0, 0, 4, 1, {250, 53}, {250, 53}, SP::Minimum, SP::Minimum},
    {"button_send", "QPushButton", "gridLayout_2", 0, 2, 1, 1, {250, 25}, {250, 25}, SP::Minimum, SP::Minimum},
    {"button_save", "QPushButton", "gridLayout_2", 2, 2, 1, 1, {250, 25}, {250, 25}, SP::Minimum, SP::Minimum},
    {"button_backup", "QPushButton", "gridLayout_2", 0, 4, 4, 1, {250, 53}, {250, 53}, SP::Minimum, SP::Minimum},
    {"list_pc", "lists::tree", "gridLayout_2", 5, 0, 1, 1, {250, 420}, {250, MAX}, SP::Fixed, SP::Expanding},
    {"list_wd", "lists::drag_list", "gridLayout_2", 5, 2, 1, 1, {250, 420}, {250, MAX}, SP::Fixed, SP::Expanding},
    {"list_sorvex", "lists::tree", "gridLayout_2", 5, 4, 1, 1, {250, 420}, {250, MAX}, SP::Fixed, SP::Expanding},
#endif
    {"page_button", "QWidget", nullptr, 0, 0, 1, 1, none, unlimited, SP::Preferred, SP::Preferred},
#ifdef SORVEX_MACOS
    {"frame_3", "QFrame", "gridLayout_6", 0, 0, 1, 1, {777, 502}, {777, MAX}, SP::Expanding, SP::Expanding},
#else
    {"frame_3", "QFrame", "gridLayout_6", 0, 0, 1, 1, {0, 502}, unlimited, SP::Expanding, SP::Expanding},
#endif
    {"frame_7", "QFrame", "gridLayout", 0, 1, 1, 1, {542, 240}, {MAX, 240}, SP::Preferred, SP::Preferred},
    {"button_frame", "QFrame", "gridLayout_14", 0, 0, 1, 1, {250, 220}, {110, 250}, SP::Preferred, SP::Preferred},
    {"button_backup2", "QPushButton", "gridLayout_12", 0, 0, 1, 1, {250, 40}, {250, 40}, SP::Minimum, SP::Minimum},
    {"button_firmware", "QPushButton", "gridLayout_12", 1, 0, 1, 1, {250, 40}, {250, 40}, SP::Minimum, SP::Fixed},
    {"button_send2", "QPushButton", "gridLayout_12", 2, 0, 1, 1, {250, 40}, {250, 40}, SP::Minimum, SP::Minimum},
    {"text_frame", "QFrame", "gridLayout_14", 0, 1, 1, 1, {300, 220}, {300, 220}, SP::Preferred, SP::Preferred},
    {"passive_info_title", "QLabel", "gridLayout_11", 0, 1, 1, 1, none, {250, MAX}, SP::Preferred, SP::Preferred},
    {"passive_info_main", "QLabel", "gridLayout_11", 2, 1, 1, 1, {250, 200}, {250, 200}, SP::Expanding, SP::Expanding},
    {"frame_6", "QFrame", "gridLayout", 1, 1, 1, 1, {690, 80}, {690, 80}, SP::Fixed, SP::Fixed},
#ifdef SORVEX_MACOS
    {"frame_10", "QFrame", "gridLayout_9", 0, 0, 1, 1, {50, 0}, unlimited, SP::Preferred, SP::Preferred},
    {"label_spinner", "QLabel", "gridLayout_20", 0, 1, 2, 1, {161, 79}, {161, 79}, SP::Fixed, SP::Fixed},
    {"frame_11", "QFrame", "gridLayout_9", 0, 1, 1, 1, none, {371, MAX}, SP::Preferred, SP::Preferred},
    {"active_info_text", "QLabel", "gridLayout_21", 0, 0, 1, 1, {250, 50}, {250, 50}, SP::Fixed, SP::Fixed},
    {"frame_4", "QFrame", "gridLayout_3", 3, 0, 1, 1, {788, 42}, {788, 42}, SP::Fixed, SP::Fixed},
    {"frame_8", "QFrame", "gridLayout_7", 0, 0, 1, 1, {250, 0}, {250, MAX}, SP::Preferred, SP::Preferred},
    {"button_toggler", "QPushButton", "gridLayout_18", 0, 1, 1, 1, {250, 24}, {232, 24}, SP::Fixed, SP::Fixed},
    {"label", "QLabel", "gridLayout_7", 0, 2, 1, 1, {230, 24}, {230, 24}, SP::Fixed, SP::Preferred},
    {"frame_9", "QFrame", "gridLayout_7", 0, 4, 1, 1, {250, 0}, {250, MAX}, SP::Preferred, SP::Preferred},
    {"label_logo", "QLabel", "gridLayout_19", 0, 1, 1, 1, {233, 30}, {233, 30}, SP::Fixed, SP::Fixed},
#else
    {"label_spinner", "QLabel", "gridLayout_9", 0, 1, 1, 1, {161, 79}, {161, 79}, SP::Fixed, SP::Fixed},
    {"active_info_text", "QLabel", "gridLayout_9", 0, 3, 1, 1, {345, 50}, {345, 50}, SP::Fixed, SP::Fixed},
    {"frame_4", "QFrame", "gridLayout_3", 2, 0, 1, 1, {782, 30}, {782, 30}, SP::Fixed, SP::Fixed},
    {"frame", "QFrame", "gridLayout_7", 0, 1, 1, 1, {228, 24}, {228, 24}, SP::Fixed, SP::Fixed},
    {"button_toggler", "QPushButton", "gridLayout_16", 0, 0, 1, 1, {232, 24}, {232, 24}, SP::Fixed, SP::Fixed},
    {"label", "QLabel", "gridLayout_7", 0, 3, 1, 1, {250, 24}, {250, 24}, SP::Fixed, SP::Fixed},
    {"label_logo", "QLabel", "gridLayout_7", 0, 5, 1, 1, {232, 30}, {232, 30}, SP::Fixed, SP::Fixed},
#endif
};
// clang-format on

struct spacer_row {
    // Object name of the grid that holds the spacer.
    const char* layout;
    // The cell passed to itemAtPosition; a spacer in a cell that another item spans would not be
    // found this way.
    int row, column;
    // Compared with the spacer's sizeHint, the size the form gives it; the horizontal spacers
    // mostly use {40, 20} and the tall vertical one in gridLayout uses {20, 140}.
    QSize hint;
    SP::Policy horizontal, vertical;
};

// clang-format off
const spacer_row spacer_rows[] = {
#ifdef SORVEX_MACOS
    {"gridLayout", 0, 0, {40, 20}, SP::Expanding, SP::Minimum},
    {"gridLayout", 0, 2, {40, 20}, SP::Expanding, SP::Minimum},
    {"gridLayout", 1, 0, {40, 20}, SP::Expanding, SP::Minimum},
    {"gridLayout", 1, 2, {40, 20}, SP::Expanding, SP::Minimum},
    {"gridLayout", 2, 1, {20, 140}, SP::Minimum, SP::Expanding},
    {"gridLayout_20", 0, 0, {20, 19}, SP::Expanding, SP::Minimum},
    {"gridLayout_20", 1, 2, {75, 19}, SP::Expanding, SP::Minimum},
    {"gridLayout_21", 0, 1, {30, 20}, SP::Expanding, SP::Minimum},
    {"gridLayout_7", 0, 1, {20, 20}, SP::Fixed, SP::Minimum},
    {"gridLayout_7", 0, 3, {30, 20}, SP::Fixed, SP::Minimum},
#else
    {"gridLayout_2", 5, 1, {40, 20}, SP::Preferred, SP::Minimum},
    {"gridLayout_2", 5, 3, {40, 20}, SP::Expanding, SP::Minimum},
    {"gridLayout_2", 1, 2, {20, 3}, SP::Minimum, SP::Fixed},
    {"gridLayout_2", 4, 0, {20, 3}, SP::Minimum, SP::Fixed},
    {"gridLayout", 0, 0, {40, 20}, SP::Expanding, SP::Minimum},
    {"gridLayout", 0, 2, {40, 20}, SP::Expanding, SP::Minimum},
    {"gridLayout", 2, 1, {20, 140}, SP::Minimum, SP::Expanding},
    {"gridLayout_9", 0, 0, {40, 20}, SP::Expanding, SP::Minimum},
    {"gridLayout_9", 0, 2, {40, 20}, SP::Expanding, SP::Minimum},
    {"gridLayout_7", 0, 2, {40, 20}, SP::Expanding, SP::Minimum},
    {"gridLayout_7", 0, 4, {40, 20}, SP::Expanding, SP::Minimum},
#endif
};
// clang-format on

// -1 stands for the platform style's default, which the form leaves unset.
constexpr int style = -1;

// A grid, the widget it lays out, and its margins and spacings; style in any number field means
// the value must match what the style gives a fresh grid.
struct layout_row {
    const char* name;
    // Object name of the grid's parentWidget, the widget whose contents the grid arranges.
    const char* container;
    // Margins in pixels, in the order QMargins uses: left, top, right, bottom.
    int left, top, right, bottom;
    // Spacing between columns and between rows; on macOS gridLayout_2 keeps the style's column
    // spacing but has no row spacing.
    int horizontal_spacing, vertical_spacing;
};

// clang-format off
const layout_row layout_rows[] = {
#ifdef SORVEX_MACOS
    {"gridLayout_3", "centralwidget", 0, 0, 0, 0, style, style},
    {"gridLayout_7", "frame_4", 12, 0, 0, 12, 0, 0},
    {"gridLayout_4", "down_frame", 9, 0, 9, 0, 0, 0},
    {"gridLayout_8", "frame_2", 0, 0, 0, 0, style, style},
    {"gridLayout_2", "frame", 0, 0, 0, 0, style, 0},
    {"gridLayout_15", "frame_5", 0, 0, 0, 0, 0, 10},
    {"gridLayout_12", "button_frame", 0, 0, 0, 0, style, 8},
    {"gridLayout_9", "frame_6", 0, 0, 0, 0, style, style},
    {"gridLayout_20", "frame_10", 0, 0, 0, 0, style, style},
    {"gridLayout_21", "frame_11", 0, 0, style, 0, 0, 0},
    {"gridLayout_16", "up_frame", 0, 0, 0, 0, style, style},
    {"gridLayout_17", "up_frame_2", 0, 0, 0, 0, style, style},
    {"gridLayout_18", "frame_8", 4, 0, 0, 0, style, style},
    {"gridLayout_19", "frame_9", 0, 0, 0, 0, 0, 0},
#else
    {"gridLayout_3", "centralwidget", style, style, style, style, style, style},
    {"gridLayout_7", "frame_4", 0, 0, 0, 0, 0, 0},
    {"gridLayout_16", "frame", 0, 0, 0, 0, 0, 0},
    {"gridLayout_4", "down_frame", 0, 0, 0, 0, 0, 0},
    {"gridLayout_2", "frame_2", 0, 0, 0, 0, 0, 0},
    {"gridLayout_12", "button_frame", 0, 0, 0, 0, style, 40},
    {"gridLayout_9", "frame_6", 0, 0, 0, 0, style, style},
    {"gridLayout_8", "up_frame", style, style, style, style, style, style},
    {"gridLayout_15", "up_frame_2", style, style, style, style, style, style},
#endif
    {"gridLayout_5", "page_list", 0, 0, 0, 0, 0, 0},
    {"gridLayout_6", "page_button", 0, 0, 0, 0, style, style},
    {"gridLayout", "frame_3", 0, 0, 0, 0, style, style},
    {"gridLayout_14", "frame_7", 0, 0, 0, 0, style, style},
    {"gridLayout_11", "text_frame", 0, 0, 0, 0, style, style},
    {"gridLayout_10", "page_up_editor", style, style, style, style, style, style},
    {"gridLayout_13", "page_up_updater", style, style, style, style, style, style},
};
// clang-format on

const char* const S1
    = " QPushButton\t {background-color:rgb(255, 215, 0)}\n QPushButton:disabled {color:grey};";
#ifdef SORVEX_MACOS
// The two flavours' sheets differ in small ways, such as the trailing newline off macOS, and
// style_sheets compares whole strings, so every character counts.
const char* const S2 = "QTreeWidget::item:selected {background-color: rgb(45, 204, 211);};";
// Unlike the other flavour's S3, this one carries a rule for the selected branch; the header and
// scroll bar rules are the same in both.
const char* const S3
    = "QHeaderView::section {background-color: rgb(47,50,52); color: rgb(215, 215, 215);}\n"
      "QTreeView::branch:selected {  background-color: rgb(45, 204, 211);}\n"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:verticall {\n    background: rgb(34, "
      "35, 36);\n};\n"
      "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal {\n    background: rgb(34, "
      "35, 36);\n};";
// On macOS S6 holds the colour only; off macOS it also carries the selected-item rule that S2 has.
const char* const S6 = "color:rgb(45, 204, 211);";
#else
const char* const S2 = "QTreeWidget::item:selected {background-color: rgb(45, 204, 211);};\n";
const char* const S3
    = "QHeaderView::section {background-color: rgb(47,50,52); color: rgb(215, 215, 215);}\n"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:verticall {\n    background: rgb(34, "
      "35, 36);\n};\n"
      "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal {\n    background: rgb(34, "
      "35, 36);\n};";
// list_wd's sheet off macOS; tree_rows uses it too, so the style_sheets and trees tests expect the
// same text.
const char* const S6 = "color:rgb(45, 204, 211);\nQTreeWidget::item:selected {background-color: "
                       "rgb(45, 204, 211);};\n";
#endif
// frame_2's sheet, the same in both flavours.
const char* const S4 = "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal {\n    "
                       "background: none;\n};\n"
                       "QScrollBar::add-page:disabled, QScrollBar::sub-page:horizontal:disabled "
                       "{\n    background: none;\n};";
// frame_3's sheet; the ':' path names a file in the embedded Qt resources, so the picture ships
// inside the executable.
const char* const S5
    = "QFrame#frame_3{background-image:url(:Resources/"
      "background.png);background-repeat:no-repeat;background-position: bottom left;};";
// list_sorvex's sheet in both flavours, checked by both style_sheets and trees.
const char* const S7 = "color:rgb(45, 204, 211);\nQScrollBar::add-page:vertical, "
                       "QScrollBar::sub-page:vertical {\n    background: none;\n};";

// The settings of a tree; nullopt where the form keeps the class default.
struct tree_row {
    // Object name, shared with widget_rows, which tree_named uses to choose how to build a fresh
    // tree.
    const char* name;
    // Expected text of column 0 of the header item, the only column.
    const char* header;
    const char* style_sheet;
    // Compared as a whole flag set, so an added or missing trigger fails.
    QAbstractItemView::EditTriggers edit_triggers;
    // Set to !macos in every row: tab key navigation is on only off macOS.
    bool tab_key_navigation;
    // The optional fields fall back to what a plain QTreeWidget reports, so nullopt asserts only
    // that the form left the class default alone.
    std::optional<bool> drag_enabled;
    std::optional<bool> overwrite_mode;
    // Not optional: every tree gets an explicit mode, DragOnly for the two library trees and
    // InternalMove for list_wd.
    QAbstractItemView::DragDropMode drag_drop_mode;
    std::optional<QAbstractItemView::SelectionMode> selection_mode;
    std::optional<bool> alternating_rows;
    std::optional<QAbstractItemView::ScrollMode> horizontal_scroll_mode;
    std::optional<Qt::InputMethodHints> input_hints;
    std::optional<bool> root_decorated;
    std::optional<bool> sorting;
    std::optional<bool> animated;
    std::optional<bool> header_hidden;
    // Whether the viewport has a cursor set on it (WA_SetCursor); when true, the cursor must also
    // be the arrow.
    bool viewport_arrow_cursor;
};

using IV = QAbstractItemView;
// The input method hints the form gives list_wd, compared with inputMethodHints as one combined
// flag set.
const Qt::InputMethodHints wd_hints = Qt::ImhDigitsOnly | Qt::ImhFormattedNumbersOnly
    | Qt::ImhDialableCharactersOnly | Qt::ImhUrlCharactersOnly | Qt::ImhLatinOnly
    | Qt::ImhUppercaseOnly | Qt::ImhPreferUppercase;

// Initialised by position in tree_row's field order, so a field added to or moved in tree_row
// shifts the meaning of every value after it; for list_pc, the three values after ImhNone are a
// decorated root, sorting off and animation off.
const tree_row tree_rows[] = {
    {"list_pc", "PC", "color:rgb(45, 204, 211);", IV::EditKeyPressed | IV::SelectedClicked, !macos,
        true, true, IV::DragOnly, IV::SingleSelection, false, IV::ScrollPerPixel, Qt::ImhNone, true,
        false, false, false, true},
    // Internal move switches dragging on.
    {"list_wd", "WORKING DIRECTORY", S6,
        IV::DoubleClicked | IV::EditKeyPressed | IV::SelectedClicked, !macos, true, std::nullopt,
        IV::InternalMove, std::nullopt, std::nullopt, std::nullopt, wd_hints, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, false},
    {"list_sorvex", "SORVEX", S7, IV::NoEditTriggers, !macos, true, true, IV::DragOnly,
        IV::SingleSelection, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false,
        std::nullopt, true},
};

// Each of red, green and blue may differ from the expected colour by at most tolerance, and alpha
// is ignored: with tolerance 2 against (47, 50, 52), (49, 48, 52) passes but (50, 50, 52) fails.
bool near_colour(QRgb pixel, const QColor& expected, int tolerance)
{
    return qAbs(qRed(pixel) - expected.red()) <= tolerance
        && qAbs(qGreen(pixel) - expected.green()) <= tolerance
        && qAbs(qBlue(pixel) - expected.blue()) <= tolerance;
}

// Formats a pixel for failure messages; alpha is dropped.
QString describe(QRgb p)
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(qRed(p)).arg(qGreen(p)).arg(qBlue(p));
}

// The tree of that name as the form builds it, or, `from_settings`, as the
// trees library's tree_settings sets up a fresh one (so the tree tests build
// theirs): both must show the settings the form is given. A fresh tree is
// kept in `fresh`.
lists::tree* tree_named(
    const QString& name, bool from_settings, form_host& host, std::unique_ptr<lists::tree>& fresh)
{
    // The form's own tree, owned by the host; fresh is left untouched.
    if (!from_settings)
        return host.findChild<lists::tree*>(name);
    // list_wd gets a drag_list, the class widget_rows expects for it, and apply_list_wd is given
    // the drag_list itself.
    if (name == QLatin1String("list_wd")) {
        auto wd = std::make_unique<lists::drag_list>(nullptr);
        lists::tree_settings::apply_list_wd(*wd);
        // The fresh tree belongs to the caller's unique_ptr, so the returned pointer is valid only
        // while that pointer still holds it; a second call with the same fresh deletes the first
        // tree.
        fresh = std::move(wd);
    } else {
        fresh = std::make_unique<lists::tree>(nullptr);
        // Any name other than list_wd and list_pc gets the sorvex settings.
        if (name == QLatin1String("list_pc"))
            lists::tree_settings::apply_list_pc(*fresh);
        else
            lists::tree_settings::apply_list_sorvex(*fresh);
    }
    // The raw pointer is only borrowed; ownership stays in fresh.
    return fresh.get();
}

} // namespace

// The test functions that only read the form use the shared instance; those that show, resize,
// switch pages, click or add items build their own form_host, so that no test sees a form another
// test has changed.
class test_form : public QObject {
    Q_OBJECT

    // One form for the checks that only read it: building one loads the
    // banners, which takes a while.
    std::unique_ptr<form_host> form;

private slots:
    // Runs once before the first test function and cleanupTestCase once after the last, so the
    // shared form outlives every data row.
    void initTestCase() { form = std::make_unique<form_host>(); }
    void cleanupTestCase() { form.reset(); }

    // One row per widget_rows entry, labelled with the object name and carrying only the index, so
    // the test reads the row back from the table.
    void widgets_have_their_class_cell_size_and_policy_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(widget_rows)); ++i)
            QTest::newRow(widget_rows[i].name) << i;
    }

    void widgets_have_their_class_cell_size_and_policy()
    {
        // The index is always within widget_rows, because the data function produced it from that
        // table's size.
        QFETCH(int, index);
        const widget_row& w = widget_rows[index];
        form_host& host = *form;
        auto* widget = host.findChild<QWidget*>(QString::fromLatin1(w.name));
        QVERIFY2(widget, w.name);
        // A drag_list passes through dynamic_cast; its class name string is not compared.
        if (qstrcmp(w.class_name, "lists::drag_list") == 0)
            QVERIFY(dynamic_cast<lists::drag_list*>(widget));
        else
            QCOMPARE(widget->metaObject()->className(), w.class_name);

        // Rows without a layout skip the cell check but still get the size and policy checks
        // below.
        if (w.layout) {
            auto* grid = host.findChild<QGridLayout*>(QString::fromLatin1(w.layout));
            QVERIFY2(grid, w.layout);
            // indexOf gives -1 when the widget is not an item of that grid, which catches a widget
            // that was moved into another layout.
            const int at = grid->indexOf(widget);
            QVERIFY2(at >= 0, "not in its grid");
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(at, &row, &column, &rows, &columns);
            QCOMPARE(row, w.row);
            QCOMPARE(column, w.column);
            QCOMPARE(rows, w.rows);
            QCOMPARE(columns, w.columns);
        }
        // Exact comparisons: a pixel of difference in any limit fails.
        QCOMPARE(widget->minimumSize(), w.min);
        QCOMPARE(widget->maximumSize(), w.max);
        QCOMPARE(widget->sizePolicy().horizontalPolicy(), w.horizontal);
        QCOMPARE(widget->sizePolicy().verticalPolicy(), w.vertical);
        // No widget in the table may have a stretch factor; the form gives none.
        QCOMPARE(widget->sizePolicy().horizontalStretch(), 0);
        QCOMPARE(widget->sizePolicy().verticalStretch(), 0);
    }

    // Rows are labelled by grid and cell, such as "gridLayout_2 5,1", since spacers have no object
    // names.
    void spacers_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(spacer_rows)); ++i)
            QTest::newRow(qPrintable(QStringLiteral("%1 %2,%3")
                                         .arg(spacer_rows[i].layout)
                                         .arg(spacer_rows[i].row)
                                         .arg(spacer_rows[i].column)))
                << i;
    }

    void spacers()
    {
        QFETCH(int, index);
        const spacer_row& s = spacer_rows[index];
        form_host& host = *form;
        auto* grid = host.findChild<QGridLayout*>(QString::fromLatin1(s.layout));
        QVERIFY(grid);
        // itemAtPosition gives null for an empty cell, and spacerItem gives null when the item in
        // the cell is a widget or a layout, so both checks are needed.
        QLayoutItem* item = grid->itemAtPosition(s.row, s.column);
        QVERIFY(item);
        QSpacerItem* spacer = item->spacerItem();
        QVERIFY2(spacer, "no spacer in that cell");
        // A spacer's sizeHint is the size it was built with, so this pins the form's numbers
        // rather than a computed layout.
        QCOMPARE(spacer->sizeHint(), s.hint);
        QCOMPARE(spacer->sizePolicy().horizontalPolicy(), s.horizontal);
        QCOMPARE(spacer->sizePolicy().verticalPolicy(), s.vertical);
    }

    // One row per layout_rows entry, labelled with the grid's name.
    void layouts_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(layout_rows)); ++i)
            QTest::newRow(layout_rows[i].name) << i;
    }

    void layouts()
    {
        QFETCH(int, index);
        const layout_row& l = layout_rows[index];
        form_host& host = *form;
        auto* grid = host.findChild<QGridLayout*>(QString::fromLatin1(l.name));
        QVERIFY(grid);
        // A grid's parentWidget is the widget it lays out, which is how the container name is
        // checked.
        QCOMPARE(grid->parentWidget()->objectName(), QString::fromLatin1(l.container));

        // What the style gives a grid that sets nothing.
        QWidget window;
        QWidget child(&window);
        QGridLayout fresh(&child);
        const QMargins style_margins = fresh.contentsMargins();
        // Turns style into the fresh grid's value and leaves any other number as it is: off macOS
        // gridLayout_12 expects the fresh grid's column spacing and a row spacing of 40.
        const auto expect
            = [](int value, int style_value) { return value == style ? style_value : value; };
        // Each side is compared on its own so that a failure names the side that is wrong.
        const QMargins m = grid->contentsMargins();
        QCOMPARE(m.left(), expect(l.left, style_margins.left()));
        QCOMPARE(m.top(), expect(l.top, style_margins.top()));
        QCOMPARE(m.right(), expect(l.right, style_margins.right()));
        QCOMPARE(m.bottom(), expect(l.bottom, style_margins.bottom()));
        QCOMPARE(
            grid->horizontalSpacing(), expect(l.horizontal_spacing, fresh.horizontalSpacing()));
        QCOMPARE(grid->verticalSpacing(), expect(l.vertical_spacing, fresh.verticalSpacing()));
    }

    void style_sheets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sheet");
        // "sorvex" is the window's own object name; findChild searches only children, so
        // style_sheets matches it against the host itself.
        QTest::newRow("sorvex") << "sorvex"
                                << "background-color: rgb(47,50,52);color:rgb(0,0,0)";
        QTest::newRow("S1 centralwidget") << "centralwidget" << S1;
        QTest::newRow("S2 pages") << "pages" << S2;
        QTest::newRow("S3 page_list") << "page_list" << S3;
        QTest::newRow("S4 frame_2") << "frame_2" << S4;
        QTest::newRow("S5 frame_3") << "frame_3" << S5;
        QTest::newRow("S6 list_wd") << "list_wd" << S6;
        QTest::newRow("S7 list_sorvex") << "list_sorvex" << S7;
        QTest::newRow("list_pc") << "list_pc"
                                 << "color:rgb(45, 204, 211);";
        // An empty sheet asserts that the form sets none on these widgets.
        QTest::newRow("down_frame") << "down_frame"
                                    << "";
        QTest::newRow("page_button") << "page_button"
                                     << "";
    }

    void style_sheets()
    {
        QFETCH(QString, name);
        QFETCH(QString, sheet);
        form_host& host = *form;
        // The window is not among its own children, so its name is matched against the host before
        // searching.
        QWidget* widget = name == host.objectName() ? &host : host.findChild<QWidget*>(name);
        QVERIFY(widget);
        // A whole-string comparison: whitespace, newlines and stray semicolons in S1 to S7 all
        // have to match.
        QCOMPARE(widget->styleSheet(), sheet);
    }

    // Builds its own window so that nothing the other tests do to the shared form can change these
    // values.
    void window_properties()
    {
        form_host host;
        QCOMPARE(host.objectName(), QStringLiteral("sorvex"));
        // The size equals the minimum, so the window opens at its smallest height: 757 on macOS,
        // 696 elsewhere.
        QCOMPARE(host.size(), QSize(800, macos ? 757 : 696));
        QCOMPARE(host.minimumSize(), QSize(800, macos ? 757 : 696));
        // The maximum width equals the minimum width, so the width is fixed at 800 while the
        // height has no upper limit.
        QCOMPARE(host.maximumSize(), QSize(800, MAX));
        QCOMPARE(host.sizePolicy().horizontalPolicy(), SP::Fixed);
        QCOMPARE(host.sizePolicy().verticalPolicy(), SP::Fixed);
        QCOMPARE(host.windowModality(), Qt::NonModal);
        QCOMPARE(host.windowTitle(), QStringLiteral("SORVEX 2.0.2"));
        QVERIFY(!host.windowIcon().isNull());
        // The icon's first available size is the size of its picture, 291 by 93.
        QCOMPARE(host.windowIcon().availableSizes().value(0), QSize(291, 93));
        QCOMPARE(host.windowOpacity(), 1.0);
        QCOMPARE(host.iconSize(), QSize(1, 1));
        QVERIFY(!host.isAnimated());
        QCOMPARE(host.tabShape(), QTabWidget::Triangular);
        // The form's central widget must be the one set on the window, not a wrapper around it.
        QCOMPARE(host.centralWidget(), host.ui.centralwidget);
        QVERIFY(!host.ui.centralwidget->autoFillBackground());
        // findChild searches recursively, so these checks also rule out bars nested further down.
        QVERIFY(!host.menuWidget());
        QVERIFY(!host.findChild<QStatusBar*>());
        QVERIFY(!host.findChild<QToolBar*>());
    }

    void texts_pictures_and_fonts()
    {
        form_host& host = *form;
        const Ui::sorvex& ui = host.ui;
        // The button texts are checked literally; any change to their wording has to be made here
        // as well.
        QCOMPARE(ui.button_browse->text(), QStringLiteral("IMPORT"));
        QCOMPARE(ui.button_send->text(), QStringLiteral("SEND"));
        QCOMPARE(ui.button_save->text(), QStringLiteral("SAVE"));
        QCOMPARE(ui.button_backup->text(), QStringLiteral("BACKUP"));
        QCOMPARE(ui.button_backup2->text(), QStringLiteral("BACKUP"));
        QCOMPARE(ui.button_firmware->text(), QStringLiteral("UPDATE"));
        QCOMPARE(ui.button_send2->text(), QStringLiteral("RESTORE"));
        QCOMPARE(ui.button_toggler->text(), QStringLiteral("UPDATE TO 2.0.2"));
        QVERIFY(!ui.button_send->isDefault());
        QVERIFY(!ui.button_send->autoDefault());
        QVERIFY(!ui.button_send->isFlat());
        QVERIFY(!ui.button_save->isFlat());
        QVERIFY(ui.button_backup->toolTip().isEmpty());
        // Only these three buttons have mouse tracking on; each one's object name labels a
        // failure.
        for (QPushButton* b : {ui.button_backup2, ui.button_firmware, ui.button_send2})
            QVERIFY2(b->hasMouseTracking(), qPrintable(b->objectName()));

        // Both info labels keep their placeholder text as built; passive_info_main holds an empty
        // rich-text paragraph.
        QCOMPARE(ui.passive_info_title->text(), QStringLiteral("TextLabel"));
        QCOMPARE(ui.passive_info_main->text(),
            QStringLiteral("<html><head/><body><p><br/></p></body></html>"));
        QCOMPARE(ui.passive_info_main->font().pointSize(), 11);
        QCOMPARE(ui.passive_info_main->textFormat(), Qt::RichText);
        QCOMPARE(
            ui.passive_info_main->alignment(), Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
        QCOMPARE(ui.passive_info_main->margin(), 0);
        QCOMPARE(ui.active_info_text->text(), QStringLiteral("TextLabel"));
        QCOMPARE(ui.active_info_text->alignment(), Qt::AlignCenter);
        QVERIFY(ui.label_spinner->text().isEmpty());
        QVERIFY(!ui.label_spinner->hasScaledContents());
        QCOMPARE(ui.label_spinner->alignment(), Qt::AlignCenter);
        QVERIFY(ui.label->text().isEmpty());
        QCOMPARE(ui.label->font().pointSize(), 12);
        QCOMPARE(ui.label->alignment(), Qt::AlignCenter);
        // The stacked widget's accessible name is a different string from its object name,
        // "pages".
        QCOMPARE(ui.pages->accessibleName(), QStringLiteral("stackedWidget"));
        QCOMPARE(ui.pages->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(ui.pages->layoutDirection(), Qt::LeftToRight);

        // The pictures come from the embedded resources, at their own sizes.
        const struct {
            QLabel* label;
            QSize size;
        } pictures[] = {{ui.label_main, {2336, 577}}, {ui.label_main_2, {2336, 577}},
            {ui.label_logo, {2235, 284}}};
        for (const auto& p : pictures) {
            // ReturnByValue asks for a copy of the pixmap, and its size is the picture's own size;
            // hasScaledContents then stretches it to the label's size on screen.
            QCOMPARE(p.label->pixmap(Qt::ReturnByValue).size(), p.size);
            QVERIFY(p.label->hasScaledContents());
            QVERIFY(p.label->text().isEmpty());
        }
        QCOMPARE(ui.label_logo->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(ui.label_logo->alignment(), Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);

        // No frame of the form draws a line.
        for (QFrame* frame : host.findChildren<QFrame*>()) {
            if (QString::fromLatin1(frame->metaObject()->className()) != QLatin1String("QFrame"))
                continue;
            QCOMPARE(frame->frameShape(), QFrame::NoFrame);
            // button_frame is the one plain frame whose shadow is Raised; all others are Plain.
            QCOMPARE(
                frame->frameShadow(), frame == ui.button_frame ? QFrame::Raised : QFrame::Plain);
        }
    }

    // Shows the window and waits for it, since isVisible stays false until the window has actually
    // been shown.
    void pages_start_on_the_editor()
    {
        form_host host;
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Index 0 of both stacks is current at start: the list page below and the editor banner
        // above.
        QCOMPARE(host.ui.pages->currentWidget(), host.ui.page_list);
        QCOMPARE(host.ui.pages_up->currentWidget(), host.ui.page_up_editor);
        // The updater page is parented to pages_up, so it is hidden along with the other stack's
        // pages rather than shown elsewhere.
        QCOMPARE(host.ui.page_list->parentWidget(), host.ui.pages);
        QCOMPARE(host.ui.page_up_updater->parentWidget(), host.ui.pages_up);
        QVERIFY(host.ui.list_wd->isVisible());
        QVERIFY(host.ui.label_main->isVisible());
        // Widgets on the pages that are not current must be hidden while still belonging to the
        // window.
        for (QWidget* w : {static_cast<QWidget*>(host.ui.button_backup2),
                 static_cast<QWidget*>(host.ui.button_firmware),
                 static_cast<QWidget*>(host.ui.button_send2),
                 static_cast<QWidget*>(host.ui.passive_info_main),
                 static_cast<QWidget*>(host.ui.label_main_2)}) {
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
            QCOMPARE(w->window(), &host);
        }
        // A maximum below the minimum: the minimum governs.
        QCOMPARE(host.ui.label_main->width(), 486);
    }

    // Asks for 200 more pixels of width and 150 more of height; the width stays at 800 because the
    // minimum and maximum widths are both 800.
    void width_is_fixed_height_grows()
    {
        form_host host;
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Heights taken before the resize, so each can be compared after it.
        const int banner = host.ui.pages_up->height();
        const int bar = host.ui.frame_4->height();
        const int tree = host.ui.list_wd->height();
        host.resize(1000, host.height() + 150);
        // QTRY_COMPARE retries, since the resize is carried out by the window system and the
        // layout only catches up afterwards: off macOS, 696 becomes 846.
        QTRY_COMPARE(host.height(), (macos ? 757 : 696) + 150);
        QCOMPARE(host.width(), 800);
        // All 150 extra pixels go to the trees, because pages_up and frame_4 have Fixed vertical
        // policies while down_frame, pages and the trees expand.
        QTRY_COMPARE(host.ui.list_wd->height(), tree + 150);
        QCOMPARE(host.ui.pages_up->height(), banner);
        QCOMPARE(host.ui.frame_4->height(), bar);
    }

    // Six rows: each tree once as the form builds it and once as tree_settings builds it, labelled
    // such as "list_pc, the form".
    void trees_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("from_settings");
        for (const bool from_settings : {false, true}) {
            for (int i = 0; i < int(std::size(tree_rows)); ++i)
                QTest::addRow(
                    "%s, %s", tree_rows[i].name, from_settings ? "the tree settings" : "the form")
                    << i << from_settings;
        }
    }

    // Where the form keeps a class default, a plain tree widget tells it.
    void trees()
    {
        QFETCH(int, index);
        QFETCH(bool, from_settings);
        const tree_row& t = tree_rows[index];
        std::unique_ptr<lists::tree> fresh;
        // fresh keeps a tree built from the settings alive until the function returns; for form
        // rows it stays empty.
        lists::tree* tree = tree_named(QString::fromLatin1(t.name), from_settings, *form, fresh);
        QVERIFY(tree);
        // A plain tree widget supplies the class defaults that the optional fields fall back to
        // through value_or.
        const QTreeWidget plain;
        // Every tree has exactly one column, and its header text is checked at index 0.
        QCOMPARE(tree->headerItem()->text(0), QString::fromLatin1(t.header));
        QCOMPARE(tree->columnCount(), 1);
        QCOMPARE(tree->styleSheet(), QString::fromLatin1(t.style_sheet));
        QCOMPARE(tree->editTriggers(), t.edit_triggers);
        QCOMPARE(tree->tabKeyNavigation(), t.tab_key_navigation);
        QCOMPARE(tree->dragEnabled(), t.drag_enabled.value_or(plain.dragEnabled()));
        QCOMPARE(tree->dragDropOverwriteMode(),
            t.overwrite_mode.value_or(plain.dragDropOverwriteMode()));
        QCOMPARE(tree->dragDropMode(), t.drag_drop_mode);
        // These values are the same for every tree, so they are asserted directly rather than kept
        // in tree_row.
        QCOMPARE(tree->defaultDropAction(), Qt::CopyAction);
        QCOMPARE(tree->selectionMode(), t.selection_mode.value_or(plain.selectionMode()));
        QCOMPARE(tree->alternatingRowColors(),
            t.alternating_rows.value_or(plain.alternatingRowColors()));
        QCOMPARE(tree->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(tree->horizontalScrollMode(),
            t.horizontal_scroll_mode.value_or(plain.horizontalScrollMode()));
        QCOMPARE(tree->inputMethodHints(), t.input_hints.value_or(plain.inputMethodHints()));
        // An indentation of 10 pixels for every tree, whatever the flavour.
        QCOMPARE(tree->indentation(), 10);
        QCOMPARE(tree->rootIsDecorated(), t.root_decorated.value_or(plain.rootIsDecorated()));
        QCOMPARE(tree->isSortingEnabled(), t.sorting.value_or(plain.isSortingEnabled()));
        QCOMPARE(tree->isAnimated(), t.animated.value_or(plain.isAnimated()));
        QCOMPARE(tree->isHeaderHidden(), t.header_hidden.value_or(plain.isHeaderHidden()));
        QVERIFY(!tree->expandsOnDoubleClick());
        // WA_SetCursor is on only when a cursor was set on the viewport, so list_wd, with false,
        // must have none set.
        QCOMPARE(tree->viewport()->testAttribute(Qt::WA_SetCursor), t.viewport_arrow_cursor);
        if (t.viewport_arrow_cursor)
            QCOMPARE(tree->viewport()->cursor().shape(), Qt::ArrowCursor);
    }

    // The header checks run once against the form and once against trees from tree_settings.
    void computer_library_header_data()
    {
        QTest::addColumn<bool>("from_settings");
        QTest::newRow("the form") << false;
        QTest::newRow("the tree settings") << true;
    }

    // Three separate pointers, because tree_named puts each fresh tree into the pointer it is
    // given, and reusing one would delete the earlier tree.
    void computer_library_header()
    {
        QFETCH(bool, from_settings);
        std::unique_ptr<lists::tree> fresh_pc;
        std::unique_ptr<lists::tree> fresh_wd;
        std::unique_ptr<lists::tree> fresh_sorvex;
        lists::tree* pc = tree_named(QStringLiteral("list_pc"), from_settings, *form, fresh_pc);
        QVERIFY(pc);
        // list_pc's header item is painted a half-transparent grey: alpha 125 out of 255.
        QCOMPARE(pc->headerItem()->background(0), QBrush(QColor(125, 125, 125, 125)));
        // The header's minimum and default section sizes are both 248 pixels, 2 less than the
        // tree's fixed width of 250.
        QCOMPARE(pc->header()->minimumSectionSize(), 248);
        QCOMPARE(pc->header()->defaultSectionSize(), 248);
        QVERIFY(!pc->header()->highlightSections());
        QVERIFY(pc->header()->stretchLastSection());
        // The other two trees' header items have no brush, so only list_pc's header gets the grey.
        for (QTreeWidget* other : {static_cast<QTreeWidget*>(tree_named(
                                       QStringLiteral("list_wd"), from_settings, *form, fresh_wd)),
                 static_cast<QTreeWidget*>(tree_named(
                     QStringLiteral("list_sorvex"), from_settings, *form, fresh_sorvex))})
            QCOMPARE(other->headerItem()->background(0).style(), Qt::NoBrush);
    }

    // Each row names a button and the index set on both stacks before showing, so that the button
    // is on a visible page.
    void buttons_reach_their_slots_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("page");
        QTest::newRow("IMPORT") << "button_browse" << 0;
        QTest::newRow("SEND") << "button_send" << 0;
        QTest::newRow("SAVE") << "button_save" << 0;
        QTest::newRow("BACKUP") << "button_backup" << 0;
        QTest::newRow("toggler") << "button_toggler" << 0;
        QTest::newRow("updater BACKUP") << "button_backup2" << 1;
        QTest::newRow("UPDATE") << "button_firmware" << 1;
        QTest::newRow("RESTORE") << "button_send2" << 1;
    }

    // A fresh window per row, since the row switches pages and clicks.
    void buttons_reach_their_slots()
    {
        QFETCH(QString, button);
        QFETCH(int, page);
        form_host host;
        // Both stacks are switched before show, so the window is exposed on the page that holds
        // the button.
        host.ui.pages->setCurrentIndex(page);
        host.ui.pages_up->setCurrentIndex(page);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto* b = host.findChild<QPushButton*>(button);
        QVERIFY(b);
        // Clicking a hidden button would deliver nothing, so its visibility is checked first.
        QVERIFY(b->isVisible());
        QTest::mouseClick(b, Qt::LeftButton);
        // Exactly one slot must have run, named "on_", the button's object name, then "_clicked",
        // such as "on_button_send_clicked"; this is the naming that connects the form's slots by
        // name.
        QCOMPARE(host.reached, QStringList{"on_" + button + "_clicked"});
    }

    void tree_signals_reach_their_slots()
    {
        form_host host;
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Adds an item, owned by the tree, and clicks the centre of its rectangle; visualItemRect
        // is in viewport coordinates, so the click goes to the viewport.
        const auto click_first_item = [](QTreeWidget* tree) {
            auto* item = new QTreeWidgetItem(tree, QStringList{QStringLiteral("ITEM")});
            QTest::mouseClick(
                tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
            return item;
        };

        click_first_item(host.ui.list_pc);
        // contains, not equality, because one click can raise several signals; on list_sorvex it
        // also changes the current item.
        QVERIFY(host.reached.contains("on_list_pc_itemClicked"));
        host.reached.clear();
        click_first_item(host.ui.list_wd);
        QVERIFY(host.reached.contains("on_list_wd_itemClicked"));
        host.reached.clear();

        QTreeWidgetItem* item = click_first_item(host.ui.list_sorvex);
        QVERIFY(host.reached.contains("on_list_sorvex_itemClicked"));
        QVERIFY(host.reached.contains("on_list_sorvex_currentItemChanged"));
        host.reached.clear();
        // Entering an item needs mouse tracking, which the form leaves off.
        emit host.ui.list_sorvex->itemEntered(item, 0);
        // Exactly one slot must run for the emitted signal.
        QCOMPARE(host.reached, QStringList{"on_list_sorvex_itemEntered"});
    }

    // grab paints the window into a pixmap, so the colours come from the window's own painting,
    // not from reading the screen.
    void grab_shows_yellow_buttons_on_dark_ground()
    {
        form_host host;
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QImage shot = host.grab().toImage();

        // The style lays a light gradient over a button's colour, which keeps
        // the hue of rgb(255, 215, 0) and most of its saturation.
        const int yellow_hue = QColor(255, 215, 0).hue();
        for (QPushButton* b : {host.ui.button_browse, host.ui.button_send, host.ui.button_save,
                 host.ui.button_backup, host.ui.button_toggler}) {
            // Three samples per button, 4 pixels below the top edge, at the middle and 4 pixels
            // above the bottom edge, each a tenth of the way across, to cover the whole height
            // that a gradient might span.
            for (const int y : {4, b->height() / 2, b->height() - 4}) {
                // mapTo turns the button's own coordinates into the window's, the coordinates the
                // grabbed image is read in.
                const QColor pixel(shot.pixel(b->mapTo(&host, QPoint(b->width() / 10, y))));
                // Hue within 3 degrees of the yellow's, saturation above 100 out of 255 and red
                // above 240; a failure prints the button's name and the colour found.
                QVERIFY2(qAbs(pixel.hue() - yellow_hue) <= 3 && pixel.saturation() > 100
                        && pixel.red() > 240,
                    qPrintable(b->objectName() + " is " + describe(pixel.rgb())));
            }
        }
        // The ground between the trees and beside the bottom bar's label.
        const QColor dark(47, 50, 52);
        const QWidget* pc = host.ui.list_pc;
        // 3 pixels past list_pc's right edge, at half its height, which falls in the gap before
        // the next tree.
        const QPoint between = pc->mapTo(&host, QPoint(pc->width() + 3, pc->height() / 2));
        QVERIFY2(
            near_colour(shot.pixel(between), dark, 2), qPrintable(describe(shot.pixel(between))));
        const QWidget* label = host.ui.label;
        // 4 pixels left of the bottom bar's label, at half its height.
        const QPoint beside = label->mapTo(&host, QPoint(-4, label->height() / 2));
        QVERIFY2(
            near_colour(shot.pixel(beside), dark, 2), qPrintable(describe(shot.pixel(beside))));

        // The editor page's banner is the cyan one.
        const QWidget* banner = host.ui.label_main;
        const QPoint in_banner
            = banner->mapTo(&host, QPoint(banner->width() / 10, banner->height() / 4));
        // A wider tolerance of 20, since the banner is a picture scaled to the label rather than a
        // flat fill.
        QVERIFY2(near_colour(shot.pixel(in_banner), QColor(45, 204, 211), 20),
            qPrintable(describe(shot.pixel(in_banner))));
    }
};

SORVEX_TEST_MAIN(test_form)
#include "test_form.moc"
