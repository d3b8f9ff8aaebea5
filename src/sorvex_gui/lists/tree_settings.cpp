/*
 * Sets up the three preset trees: PC and SORVEX become drag-only sources, and the working
 * directory becomes a tree whose items move by InternalMove. Each apply_ function sets its own
 * tree's header text, text colour and edit triggers. All three call apply_common, and the two
 * sources also call apply_source. The flavour argument selects the platform differences: Tab key
 * navigation only on windows, and the working directory's selected-item highlight everywhere
 * except macos.
 */
#include "sorvex_gui/lists/tree_settings.h"

#include "sorvex_gui/lists/drag_list.h"
#include "sorvex_gui/lists/tree.h"

#include <QBrush>
#include <QColor>
#include <QCursor>
#include <QHeaderView>
#include <QTreeWidgetItem>

namespace lists::tree_settings {

namespace {

// Shared by all three trees.
void apply_common(QTreeWidget& t, flavour f)
{
    // When true, Tab moves between items inside the tree; otherwise Tab moves focus out of the
    // tree.
    t.setTabKeyNavigation(f == flavour::windows);
    t.setDefaultDropAction(Qt::CopyAction);
    t.setIndentation(10);
    t.setExpandsOnDoubleClick(false);
}

// The two drag sources.
void apply_source(QTreeWidget& t)
{
    // Drags start here, but DragOnly refuses drops onto these trees, and single selection keeps
    // each drag to one item.
    t.viewport()->setCursor(Qt::ArrowCursor);
    t.setDragEnabled(true);
    t.setDragDropOverwriteMode(true);
    t.setDragDropMode(QAbstractItemView::DragOnly);
    t.setSelectionMode(QAbstractItemView::SingleSelection);
    t.setSortingEnabled(false);
    t.setAnimated(false);
}

} // namespace

void apply_list_pc(tree& list_pc, flavour f)
{
    // The header item is built here rather than edited in place, and setHeaderItem passes its
    // ownership to the tree.
    auto* header = new QTreeWidgetItem;
    header->setText(0, QStringLiteral("PC"));
    header->setBackground(0, QBrush(QColor(125, 125, 125, 125)));
    list_pc.setHeaderItem(header);
    list_pc.setStyleSheet(QStringLiteral("color:rgb(45, 204, 211);"));
    list_pc.setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    apply_common(list_pc, f);
    apply_source(list_pc);
    list_pc.setAlternatingRowColors(false);
    list_pc.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_pc.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_pc.setRootIsDecorated(true);
    list_pc.setHeaderHidden(false);
    // The single column starts 248 pixels wide and, as the last section, also stretches to fill
    // any wider view.
    list_pc.header()->setMinimumSectionSize(248);
    list_pc.header()->setDefaultSectionSize(248);
    list_pc.header()->setHighlightSections(false);
    list_pc.header()->setStretchLastSection(true);
}

void apply_list_wd(drag_list& list_wd, flavour f)
{
    list_wd.headerItem()->setText(0, QStringLiteral("WORKING DIRECTORY"));
    // The macos flavour leaves out the selected-item background rule, so the platform's own
    // selection colour shows there.
    list_wd.setStyleSheet(f == flavour::macos
            ? QStringLiteral("color:rgb(45, 204, 211);")
            : QStringLiteral(
                "color:rgb(45, 204, 211);\n"
                "QTreeWidget::item:selected {background-color: rgb(45, 204, 211);};\n"));
    list_wd.setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
        | QAbstractItemView::SelectedClicked);
    apply_common(list_wd, f);
    // Set after apply_common, this mode lets items be rearranged only within this tree.
    list_wd.setDragDropMode(QAbstractItemView::InternalMove);
    list_wd.setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhFormattedNumbersOnly
        | Qt::ImhDialableCharactersOnly | Qt::ImhUrlCharactersOnly | Qt::ImhLatinOnly
        | Qt::ImhUppercaseOnly | Qt::ImhPreferUppercase);
}

void apply_list_sorvex(tree& list_sorvex, flavour f)
{
    list_sorvex.headerItem()->setText(0, QStringLiteral("SORVEX"));
    list_sorvex.setStyleSheet(
        QStringLiteral("color:rgb(45, 204, 211);\nQScrollBar::add-page:vertical, "
                       "QScrollBar::sub-page:vertical {\n    background: none;\n};"));
    // With no edit triggers, item text in this tree cannot be edited from the view.
    list_sorvex.setEditTriggers(QAbstractItemView::NoEditTriggers);
    apply_common(list_sorvex, f);
    apply_source(list_sorvex);
}

} // namespace lists::tree_settings
