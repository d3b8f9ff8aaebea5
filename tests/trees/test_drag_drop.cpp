// Drag and drop into the working directory, driven by real drag events.
//
// QDrag::exec returns at once on the offscreen platform, so each drag is the
// sequence the toolkit would deliver: enter, move, then drop or leave, sent to
// the working directory's viewport with the drag data made by the source
// tree's own model. Synthetic events carry no source, so the working
// directory is told it through its source lookup.
#include "test_main.h"
#include "tree_fixture.h"

#include "sorvex_gui/lists/drag_list.h"
#include "sorvex_gui/lists/list_fill.h"
#include "sorvex_gui/lists/list_helper.h"
#include "sorvex_gui/lists/tree.h"
#include "sorvex_gui/lists/tree_settings.h"

#include <QDir>
#include <QHBoxLayout>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

using namespace tree_fixture;
using lists::list_helper;

namespace {

// Each value names how drops() edits its copy of the pre-drop snapshot into the expected one; none
// means the working directory must come out unchanged.
enum class effect { none, replace_preset, copy_bank, replace_set, swap_presets, swap_banks };

// The foreground every working-directory item must show again once a drag ends, whether by drop or
// leave.
const QBrush normal_text{QColor(45, 204, 211)};
// Foreground painted on each valid target when a drag enters.
const QBrush green_text{QColor(0, 255, 0)};
// Background of the valid target currently under the cursor.
const QBrush yellow{QColor(255, 255, 0)};
// Background an item gets back once the hover moves off it.
const QBrush given_back{QColor(47, 50, 52)};

// Linear search of a snapshot for the row whose path and text both match the item's. The index is
// the row's position in the snapshot, which drops() uses to address the target or dragged row in
// the expected rows.
int index_of(const QVector<row>& rows, const QTreeWidgetItem* item)
{
    // Paths are unique in the working directory before a drop.
    const QString path = list_helper::get_meta(*item).filePath;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].path == path && rows[i].text == item->text(0))
            return i;
    }
    // No match: callers only use the index for rows they already know are in the working
    // directory.
    return -1;
}

// The rows of an item's descendants, starting after the item's own row.
QVector<row> children_rows(const QVector<row>& rows, int at)
{
    // Relies on snapshot order putting each item's descendants right after it. With depths
    // [0,1,2,2,1] and at = 1, rows 2 and 3 are taken, and the loop stops at row 4 because its
    // depth is not greater than 1.
    QVector<row> out;
    for (int i = at + 1; i < rows.size() && rows[i].depth > rows[at].depth; ++i)
        out.append(rows[i]);
    return out;
}

} // namespace

// Lets QFETCH carry effect values, and lets QVariant hand back the item pointer a signal spy
// records.
Q_DECLARE_METATYPE(effect)
Q_DECLARE_METATYPE(QTreeWidgetItem*)

class test_drag_drop : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp;
    // Owns the three lists through Qt parenting, so resetting it in cleanup deletes them and
    // leaves the raw list pointers stale until init sets them again.
    std::unique_ptr<QWidget> window;
    lists::tree* list_pc = nullptr;
    lists::drag_list* list_wd = nullptr;
    lists::tree* list_sorvex = nullptr;
    std::unique_ptr<lists::list_fill> filler;
    // What the working directory's source lookup answers; drag_data sets it, and tests set it to
    // nullptr for a drag with no tree behind it.
    QObject* drag_source = nullptr;

    // Root of the computer library folders that init builds on disk.
    QString docs() const { return tmp->path() + "/docs"; }

    // Found by object name among the working directory's children; tests dereference it, so that
    // child must exist after init.
    QTimer* hover_timer() { return list_wd->findChild<QTimer*>("drag_expand_timer"); }

    // Any name other than "pc" or "sorvex" gives the working directory, which is what the "wd"
    // rows rely on.
    QTreeWidget* tree_named(const QString& name)
    {
        if (name == "pc")
            return list_pc;
        if (name == "sorvex")
            return list_sorvex;
        return list_wd;
    }

    // A backup into "<tmp>/backup" that has received `presets` presets.
    void fill_device_list(int presets)
    {
        // Feeds the device list one preset at a time, as a running backup would, so 70 or 100
        // leaves a partly received backup.
        filler->reset(tmp->path() + "/backup", QTreeWidgetItemIterator(list_sorvex));
        for (int i = 0; i < presets; ++i)
            filler->next(preset_text("D", i).toStdString());
        if (presets == 256) {
            // What the backup does once its last preset has arrived.
            auto meta = list_helper::get_meta(*list_sorvex->topLevelItem(0));
            meta.type = item_type::folder;
            list_helper::set_meta(*list_sorvex->topLevelItem(0), meta);
        }
    }

    // Expands every ancestor first, because a collapsed parent gives its child no visible rect.
    // Then it scrolls the item into view, so the returned point is in viewport coordinates and is
    // where the drag events are sent.
    QPoint centre_of(QTreeWidgetItem* item)
    {
        for (QTreeWidgetItem* p = item->parent(); p; p = p->parent())
            p->setExpanded(true);
        list_wd->scrollToItem(item, QAbstractItemView::PositionAtCenter);
        const QPoint centre = list_wd->visualItemRect(item).center();
        return centre;
    }

    // Below the last row: everything collapsed first.
    QPoint empty_space()
    {
        // With everything collapsed only the top-level row is drawn, so a point 5 pixels above the
        // viewport's bottom lies below all rows; callers check that itemAt finds nothing there.
        list_wd->collapseAll();
        list_wd->scrollToTop();
        const QPoint point(10, list_wd->viewport()->height() - 5);
        return point;
    }

    // Selecting only the dragged item and asking the source model for the selection's mime data
    // gives the same payload a real drag from that tree would carry. The caller owns the returned
    // object.
    std::unique_ptr<QMimeData> drag_data(QTreeWidget* source, QTreeWidgetItem* dragged)
    {
        source->clearSelection();
        source->setCurrentItem(dragged);
        drag_source = source;
        return std::unique_ptr<QMimeData>(
            source->model()->mimeData(source->selectionModel()->selectedIndexes()));
    }

    // Offers both copy and move, and sends the event synchronously, so acceptance and any painting
    // can be checked as soon as it returns.
    bool enter(const QMimeData& data, QPoint at)
    {
        QDragEnterEvent e(
            at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list_wd->viewport(), &e);
        return e.isAccepted();
    }

    bool move(const QMimeData& data, QPoint at)
    {
        QDragMoveEvent e(
            at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list_wd->viewport(), &e);
        return e.isAccepted();
    }

    // Tests expect an accepted drop to report IgnoreAction; ActionMask stands for a refused drop,
    // so a refusal fails that comparison.
    Qt::DropAction drop(const QMimeData& data, QPoint at)
    {
        QDropEvent e(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list_wd->viewport(), &e);
        return e.isAccepted() ? e.dropAction() : Qt::ActionMask;
    }

    // Ends a drag without dropping, which must still restore colours and stop the hover timer.
    void leave()
    {
        QDragLeaveEvent e;
        QApplication::sendEvent(list_wd->viewport(), &e);
    }

    // Checks the one-second hover timer is running, stops it so it cannot fire again later, then
    // emits its timeout at once so the expansion logic runs without waiting.
    void fire_hover_timer()
    {
        QVERIFY(hover_timer()->isActive());
        QCOMPARE(hover_timer()->interval(), 1000);
        hover_timer()->stop();
        QMetaObject::invokeMethod(hover_timer(), "timeout");
    }

    QTreeWidgetItem* wd(const QStringList& texts) { return item_at(*list_wd, texts); }

    // Compares the foreground exactly, but only checks that the background is not the hover
    // colour, because a hovered item gets given_back rather than its first background.
    void verify_colours_restored()
    {
        for (QTreeWidgetItemIterator it(list_wd); *it; ++it) {
            QCOMPARE((*it)->foreground(0), normal_text);
            QVERIFY((*it)->background(0) != yellow);
        }
    }

private slots:
    // Registering the item pointer type lets QSignalSpy record the right_click argument that
    // right_click_reports_the_selection reads.
    void initTestCase()
    {
        list_helper helper;
        qRegisterMetaType<QTreeWidgetItem*>();
    }

    // Every test function and data row starts from fresh folders and fresh lists, so no drop
    // carries over into the next case.
    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        // SET1 is the library bank set, LIST10 a short list, BANK64 a folder that fills one bank,
        // and MIXED a folder that holds both presets and a subfolder.
        QVERIFY(make_bank_set(docs() + "/SET1", "P"));
        QVERIFY(make_presets_folder(docs() + "/LIST10", 10, 0, "L"));
        QVERIFY(make_presets_folder(docs() + "/BANK64", 64, 0, "K"));
        QVERIFY(make_presets_folder(docs() + "/MIXED", 2, 0, "M"));
        QVERIFY(make_presets_folder(docs() + "/MIXED/sub", 2, 0, "N"));
        // The working directory is loaded from WORK, kept outside docs so rebuilding the library
        // does not touch it.
        QVERIFY(make_bank_set(tmp->path() + "/WORK", "W"));

        window = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(window.get());
        list_pc = new lists::tree(window.get());
        list_wd = new lists::drag_list(window.get());
        list_sorvex = new lists::tree(window.get());
        layout->addWidget(list_pc);
        layout->addWidget(list_wd);
        layout->addWidget(list_sorvex);
        lists::tree_settings::apply_list_pc(*list_pc);
        lists::tree_settings::apply_list_wd(*list_wd);
        lists::tree_settings::apply_list_sorvex(*list_sorvex);
        list_wd->init();
        // The lambda reads drag_source at each event, so whatever a test sets just before sending
        // an event is the source that event sees.
        list_wd->set_source_lookup([this](const QDropEvent*) { return drag_source; });
        filler = std::make_unique<lists::list_fill>(*list_sorvex);

        list_helper::insert_all_on_root(*list_pc, docs());
        QCOMPARE(list_helper::insert_known_dir(*list_wd, tmp->path() + "/WORK", true),
            enums::dir_outcomes::ok);
        // Rows and tests address the working directory's set by this name.
        list_helper::rename_top_level(*list_wd, "TEMPORARY", 0);

        // The window must be shown and exposed for visualItemRect and itemAt to return real
        // geometry.
        window->resize(800, 400);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        // The filler holds a reference to list_sorvex, so it must go before the window that
        // deletes that list.
        filler.reset();
        window.reset();
        tmp.reset();
        drag_source = nullptr;
    }

    // A backup of 256 is a complete device backup, 70 and 100 are backups still in progress, and 0
    // leaves the device list empty.
    void drops_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("dragged");
        QTest::addColumn<QStringList>("target"); // empty: the empty space below the rows
        QTest::addColumn<int>("backup"); // presets the device list has received
        QTest::addColumn<effect>("expected");
        const QStringList set = {"TEMPORARY"};
        const QStringList bank_a = {"TEMPORARY", "BANK A"};
        const QStringList bank_c = {"TEMPORARY", "BANK C"};
        const QStringList bank_d = {"TEMPORARY", "BANK D"};

        QTest::newRow("library preset onto a preset")
            << "pc" << QStringList{"SET1", "BANK A", "P005"}
            << QStringList{"TEMPORARY", "BANK B", "W068"} << 0 << effect::replace_preset;
        QTest::newRow("device preset onto a preset")
            << "sorvex" << QStringList{"BANK SET", "BANK C", "D130"}
            << QStringList{"TEMPORARY", "BANK A", "W000"} << 256 << effect::replace_preset;
        QTest::newRow("library bank onto a bank")
            << "pc" << QStringList{"SET1", "BANK B"} << bank_c << 0 << effect::copy_bank;
        QTest::newRow("library folder of 64 onto a bank")
            << "pc" << QStringList{"BANK64"} << bank_d << 0 << effect::copy_bank;
        QTest::newRow("short list onto a bank")
            << "pc" << QStringList{"LIST10"} << bank_a << 0 << effect::copy_bank;
        QTest::newRow("device bank onto a bank")
            << "sorvex" << QStringList{"BANK SET", "BANK B"} << bank_c << 256 << effect::copy_bank;
        // copy_bank's expected rows take only source slots that are presets with a non-empty path,
        // so a partly received bank changes only the slots it already holds.
        QTest::newRow("device bank of a backup in progress")
            << "sorvex" << QStringList{"BANK SET", "BANK B"} << bank_c << 70 << effect::copy_bank;
        QTest::newRow("library set onto the set")
            << "pc" << QStringList{"SET1"} << set << 0 << effect::replace_set;
        QTest::newRow("complete backup onto the set")
            << "sorvex" << QStringList{"BANK SET"} << set << 256 << effect::replace_set;
        // Unlike the 256 row, this backup's top-level item keeps the type the filler gave it, and
        // the drop is refused.
        QTest::newRow("backup in progress onto the set")
            << "sorvex" << QStringList{"BANK SET"} << set << 100 << effect::none;
        QTest::newRow("swap presets")
            << "wd" << QStringList{"TEMPORARY", "BANK A", "W003"}
            << QStringList{"TEMPORARY", "BANK D", "W232"} << 0 << effect::swap_presets;
        QTest::newRow("swap banks") << "wd" << bank_a << bank_d << 0 << effect::swap_banks;
        QTest::newRow("preset onto itself")
            << "wd" << QStringList{"TEMPORARY", "BANK A", "W003"}
            << QStringList{"TEMPORARY", "BANK A", "W003"} << 0 << effect::none;
        QTest::newRow("bank onto itself") << "wd" << bank_a << bank_a << 0 << effect::none;
        QTest::newRow("set onto itself") << "wd" << set << set << 0 << effect::none;
        QTest::newRow("preset onto a bank")
            << "pc" << QStringList{"SET1", "BANK A", "P005"} << bank_c << 0 << effect::none;
        QTest::newRow("bank onto a preset")
            << "pc" << QStringList{"SET1", "BANK A"} << QStringList{"TEMPORARY", "BANK A", "W001"}
            << 0 << effect::none;
        QTest::newRow("set onto a bank")
            << "pc" << QStringList{"SET1"} << bank_a << 0 << effect::none;
        QTest::newRow("mixed folder onto the set")
            << "pc" << QStringList{"MIXED"} << set << 0 << effect::none;
        QTest::newRow("preset onto empty space")
            << "pc" << QStringList{"SET1", "BANK A", "P005"} << QStringList{} << 0 << effect::none;
        QTest::newRow("inner preset onto a bank")
            << "wd" << QStringList{"TEMPORARY", "BANK A", "W003"} << bank_d << 0 << effect::none;
    }

    // Drives one drag through enter, move and drop, then rebuilds the expected working directory
    // by hand from the pre-drop snapshot and compares them.
    void drops()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, dragged);
        QFETCH(QStringList, target);
        QFETCH(int, backup);
        QFETCH(effect, expected);

        // Rows with a backup of 0 never touch the device list, so it stays empty.
        if (backup > 0)
            fill_device_list(backup);
        QTreeWidget* from = tree_named(source);
        QTreeWidgetItem* dragged_item = item_at(*from, dragged);
        QVERIFY2(dragged_item, qPrintable(dragged.join('/')));
        QTreeWidgetItem* target_item = target.isEmpty() ? nullptr : wd(target);
        QVERIFY(target.isEmpty() || target_item);
        // The user renamed the presets dragged within the working directory,
        // or those a drop from another list lands on: a rename goes where
        // its text goes, and what comes from another list brings none.
        std::function<void(QTreeWidgetItem&)> rename_presets = [&](QTreeWidgetItem& item) {
            if (list_helper::get_type(item) == item_type::preset)
                rename_in_editor(item, item.text(0));
            for (int i = 0; i < item.childCount(); ++i)
                rename_presets(*item.child(i));
        };
        if (from == list_wd)
            rename_presets(*dragged_item);
        else if (target_item)
            rename_presets(*target_item);

        // All four values are taken before the drag. target_at and dragged_at index into before,
        // and they are -1 only when the case that uses them cannot be reached.
        const QVector<row> before = snapshot(*list_wd);
        const QVector<row> source_rows = snapshot(*dragged_item);
        // Used afterwards to check that a drop from another list leaves that list exactly as it
        // was.
        const QVector<row> source_tree_before = from == list_wd ? before : snapshot(*from);
        const int target_at = target_item ? index_of(before, target_item) : -1;
        const int dragged_at = from == list_wd ? index_of(before, dragged_item) : -1;

        const auto data = drag_data(from, dragged_item);
        QVERIFY(data);
        const QPoint at = target_item ? centre_of(target_item) : empty_space();
        // Catches a point that misses its intended row here, instead of as a wrong effect later.
        QCOMPARE(list_wd->itemAt(at), target_item);
        // Created after drag_data and before the events, so only signals from this drop are
        // counted.
        const QSignalSpy changed(list_wd, &lists::drag_list::changed_by_drop);
        QVERIFY(enter(*data, at));
        QVERIFY(move(*data, at));
        QCOMPARE(drop(*data, at), Qt::IgnoreAction);
        // Said once for a drop that changes something, as it happens.
        QCOMPARE(changed.count(), expected == effect::none ? 0 : 1);

        // Every case edits a copy of the pre-drop rows; none leaves it untouched.
        QVector<row> want = before;
        switch (expected) {
        case effect::none:
            break;
        case effect::replace_preset: {
            // The target row becomes the dragged preset's row, but keeps its own depth, and takes
            // flags 47, the same value replace_set and the padded placeholder expect of preset
            // slots.
            row copy = source_rows.first();
            copy.depth = before[target_at].depth;
            copy.flags = 47;
            want[target_at] = copy;
            break;
        }
        case effect::copy_bank: {
            // Source slot i lands on row target_at + 1 + i, which is the target bank's i-th child.
            // LIST10 onto BANK A overwrites only the first 10 children and leaves the other 54 as
            // they were.
            const QVector<row> source_slots = children_rows(source_rows, 0);
            for (int i = 0; i < std::min<int>(source_slots.size(), 64); ++i) {
                if (source_slots[i].type != item_type::preset || source_slots[i].path.isEmpty())
                    continue;
                // Only content fields are copied; depth, flags and hidden stay the target slot's
                // own.
                row& wanted = want[target_at + 1 + i];
                wanted.text = source_slots[i].text;
                wanted.type = source_slots[i].type;
                wanted.path = source_slots[i].path;
                wanted.renamed = source_slots[i].renamed;
            }
            break;
        }
        case effect::replace_set: {
            // The whole working directory becomes the dragged subtree, under the working
            // directory's own top-level name, with every row shown and flags 47 on each preset at
            // depth 2.
            want = source_rows;
            want[0].text = "TEMPORARY";
            for (row& r : want) {
                r.hidden = false;
                if (r.depth == 2)
                    r.flags = 47;
            }
            break;
        }
        case effect::swap_presets:
            // Only content moves; each row keeps its place, depth and flags.
            std::swap(want[target_at].text, want[dragged_at].text);
            std::swap(want[target_at].type, want[dragged_at].type);
            std::swap(want[target_at].path, want[dragged_at].path);
            std::swap(want[target_at].renamed, want[dragged_at].renamed);
            break;
        case effect::swap_banks: {
            // The two banks' child blocks trade places by position. The size check ensures that
            // neither block shifts the rows after it.
            const QVector<row> a = children_rows(before, dragged_at);
            const QVector<row> b = children_rows(before, target_at);
            QCOMPARE(a.size(), b.size());
            for (int i = 0; i < a.size(); ++i) {
                want[dragged_at + 1 + i] = b[i];
                want[target_at + 1 + i] = a[i];
            }
            break;
        }
        }
        const QVector<row> after = snapshot(*list_wd);
        // On failure describe prints the actual rows, so the mismatch can be read from the test
        // log.
        QVERIFY2(after == want, qPrintable(describe(after)));
        if (from != list_wd)
            QCOMPARE(snapshot(*from), source_tree_before);
        verify_colours_restored();
        // A drop must also stop any hover expansion that the last move started.
        QVERIFY(!hover_timer()->isActive());

        // The rows alone do not show the layout, so a replaced set is also checked for one
        // top-level item, expanded, with four banks of 64.
        if (expected == effect::replace_set) {
            QCOMPARE(list_wd->topLevelItemCount(), 1);
            QVERIFY(list_wd->topLevelItem(0)->isExpanded());
            for (int b = 0; b < 4; ++b)
                QCOMPARE(list_wd->topLevelItem(0)->child(b)->childCount(), 64);
        }
    }

    void a_drop_after_its_tree_was_rebuilt_data()
    {
        QTest::addColumn<QStringList>("dragged"); // in the computer library
        QTest::addColumn<QStringList>("target");
        QTest::addColumn<bool>("gone"); // removed from disk before the rebuild
        const QStringList preset = {"SET1", "BANK A", "P005"};
        const QStringList slot = {"TEMPORARY", "BANK B", "W068"};
        QTest::newRow("a preset still there") << preset << slot << false;
        QTest::newRow("a preset gone") << preset << slot << true;
        QTest::newRow("a set still there")
            << QStringList{"SET1"} << QStringList{"TEMPORARY"} << false;
        QTest::newRow("a set gone") << QStringList{"SET1"} << QStringList{"TEMPORARY"} << true;
    }

    // The library is rebuilt while a drag from it runs (a rescan replaces
    // every item, and the selection with them): the drop takes what was
    // dragged if the library still shows it, and otherwise changes nothing
    // and says so.
    void a_drop_after_its_tree_was_rebuilt()
    {
        QFETCH(QStringList, dragged);
        QFETCH(QStringList, target);
        QFETCH(bool, gone);
        int notices = 0;
        // Counts calls to the notice the working directory gives when a drop's source has
        // vanished.
        list_wd->set_lost_drop_notice([&notices] { ++notices; });
        QTreeWidgetItem* dragged_item = item_at(*list_pc, dragged);
        QVERIFY(dragged_item);
        // Copied before the rebuild, which replaces dragged_item; only this copy is used
        // afterwards.
        const list_helper::meta_data meta = list_helper::get_meta(*dragged_item);
        const QVector<row> before = snapshot(*list_wd);

        const auto data = drag_data(list_pc, dragged_item);
        const QPoint at = centre_of(wd(target));
        QVERIFY(enter(*data, at));
        QVERIFY(move(*data, at));
        // A preset is one file on disk, while a set is a folder that has to be removed with its
        // contents.
        if (gone) {
            if (meta.type == item_type::preset)
                QVERIFY(QFile::remove(meta.filePath));
            else
                QVERIFY(QDir(meta.filePath).removeRecursively());
        }
        // Rebuilding between the move and the drop stands in for a rescan that happens while the
        // drag is running.
        list_helper::update_path(*list_pc, docs());
        const QSignalSpy changed(list_wd, &lists::drag_list::changed_by_drop);
        QCOMPARE(drop(*data, at), Qt::IgnoreAction);

        QCOMPARE(notices, gone ? 1 : 0);
        QCOMPARE(changed.count(), gone ? 0 : 1);
        if (gone) {
            QCOMPARE(snapshot(*list_wd), before);
        } else {
            // A surviving source is found again by its path, and the copy in the working directory
            // must have the same type.
            QTreeWidgetItem* copy = list_helper::find(meta.filePath, *list_wd);
            QVERIFY(copy);
            QCOMPARE(list_helper::get_type(*copy), meta.type);
        }
        verify_colours_restored();
    }

    // A set whose banks are short is padded with the placeholder preset.
    void partial_set_is_padded()
    {
        // Leaves BANK C with 63 presets, so after the drop children 0 to 62 come from the library
        // and slot 63 must be padding.
        QVERIFY(QFile::remove(docs() + "/SET1/BANK C/130.P130.sorvexpr"));
        list_helper::update_path(*list_pc, docs());
        QTreeWidgetItem* set = item_at(*list_pc, {"SET1"});
        // 63 presets make BANK C a presets list, so SET1 is no longer a bank set.
        QCOMPARE(int(list_helper::get_type(*set)), int(item_type::mega_file));

        // A short bank inside a complete-looking set, as a drag source sees it.
        auto meta = list_helper::get_meta(*set);
        // Forcing the type lets the short set pass as a complete set when it is dragged.
        meta.type = item_type::folder;
        list_helper::set_meta(*set, meta);
        const auto data = drag_data(list_pc, set);
        const QPoint at = centre_of(list_wd->topLevelItem(0));
        QVERIFY(enter(*data, at));
        QVERIFY(move(*data, at));
        QCOMPARE(drop(*data, at), Qt::IgnoreAction);

        QTreeWidgetItem* bank_c = wd({"TEMPORARY", "BANK C"});
        QVERIFY(bank_c);
        QCOMPARE(bank_c->childCount(), 64);
        QCOMPARE(bank_c->child(63)->text(0), QStringLiteral("INITIAL"));
        QCOMPARE(
            list_helper::get_meta(*bank_c->child(63)).filePath, list_helper::placeholder_path());
        // Padding gets the same flags value that the drops() expectations give to preset slots.
        QCOMPARE(int(bank_c->child(63)->flags()), 47);
    }

    // A working directory that is not editable refuses the drag at enter, and accepts the same
    // drag at the same point again once it is editable.
    void refused_while_not_editable()
    {
        list_wd->set_editable(false);
        const QVector<row> before = snapshot(*list_wd);
        const auto data = drag_data(list_pc, item_at(*list_pc, {"SET1", "BANK A", "P005"}));
        QTreeWidgetItem* target = wd({"TEMPORARY", "BANK B", "W068"});
        const QPoint at = centre_of(target);
        QVERIFY(!enter(*data, at));
        // Nothing was painted, and the toolkit delivers nothing more of a refused drag.
        for (QTreeWidgetItemIterator it(list_wd); *it; ++it)
            QVERIFY((*it)->foreground(0) != green_text);
        QCOMPARE(snapshot(*list_wd), before);

        list_wd->set_editable(true);
        QVERIFY(enter(*data, at));
        // Ends the accepted drag so that no hover state is left behind.
        leave();
    }

    // A drag is refused when the lookup gives no source, and also when the source tree has nothing
    // selected.
    void refused_without_a_tree_source()
    {
        QMimeData files;
        // Plain file URLs carry no tree model payload, so only the source lookup decides.
        files.setUrls({QUrl::fromLocalFile(docs() + "/SET1/BANK A/000.P000.sorvexpr")});
        drag_source = nullptr;
        QVERIFY(!enter(files, centre_of(wd({"TEMPORARY", "BANK A", "W000"}))));

        // A tree with nothing selected is no drag source either.
        list_pc->clearSelection();
        drag_source = list_pc;
        QVERIFY(!enter(files, centre_of(wd({"TEMPORARY", "BANK A", "W000"}))));
    }

    // Valid targets turn green, the hovered one yellow, and a second's rest on
    // a non-target expands it.
    void colours_and_hover()
    {
        // Both presets are valid targets for a dragged preset, while BANK B is not and is used to
        // start the hover timer.
        QTreeWidgetItem* w010 = wd({"TEMPORARY", "BANK A", "W010"});
        QTreeWidgetItem* w011 = wd({"TEMPORARY", "BANK A", "W011"});
        QTreeWidgetItem* bank_b = wd({"TEMPORARY", "BANK B"});
        const auto data = drag_data(list_pc, item_at(*list_pc, {"SET1", "BANK A", "P005"}));

        QVERIFY(enter(*data, centre_of(w010)));
        for (QTreeWidgetItemIterator it(list_wd); *it; ++it) {
            const bool is_preset = list_helper::get_type(**it) == item_type::preset;
            QCOMPARE((*it)->foreground(0) == green_text, is_preset);
        }

        // Hovering a valid target paints it and does not start the expansion timer.
        QVERIFY(move(*data, centre_of(w010)));
        QCOMPARE(w010->background(0), yellow);
        QVERIFY(!hover_timer()->isActive());
        QVERIFY(move(*data, centre_of(w011)));
        QCOMPARE(w010->background(0), given_back);
        QCOMPARE(w011->background(0), yellow);

        // Collapsed at this point, so any expansion seen later comes only from the timer firing.
        QVERIFY(!bank_b->isExpanded());
        const QPoint over_bank_b = centre_of(bank_b);
        QVERIFY(move(*data, over_bank_b));
        QCOMPARE(w011->background(0), given_back);
        QVERIFY(bank_b->background(0) != yellow);
        // Moving within the same item restarts nothing and changes nothing.
        QVERIFY(move(*data, over_bank_b));
        // Captures the log while the timer fires, to check that the hover slot ran.
        log_capture log;
        fire_hover_timer();
        QVERIFY(log.contains("HI FROM HOVER"));
        QVERIFY(bank_b->isExpanded());

        leave();
        verify_colours_restored();
        QVERIFY(!hover_timer()->isActive());
        // Leaving does not set the last hovered item's background back to its original value; it
        // stays given_back.
        QCOMPARE(w011->background(0), given_back);
    }

    // Whether resting on an item during a drag opens it depends on what is dragged: a set resting
    // on a bank leaves it closed.
    void hover_expansion_data()
    {
        QTest::addColumn<QStringList>("dragged"); // in the computer library
        QTest::addColumn<QStringList>("hovered"); // empty: empty space
        QTest::addColumn<bool>("expands");
        QTest::newRow("bank over the set")
            << QStringList{"SET1", "BANK B"} << QStringList{"TEMPORARY"} << true;
        QTest::newRow("short list over the set")
            << QStringList{"LIST10"} << QStringList{"TEMPORARY"} << true;
        QTest::newRow("preset over a bank")
            << QStringList{"SET1", "BANK A", "P000"} << QStringList{"TEMPORARY", "BANK C"} << true;
        QTest::newRow("set over a bank")
            << QStringList{"SET1"} << QStringList{"TEMPORARY", "BANK C"} << false;
        QTest::newRow("preset over empty space")
            << QStringList{"SET1", "BANK A", "P000"} << QStringList{} << false;
    }

    void hover_expansion()
    {
        QFETCH(QStringList, dragged);
        QFETCH(QStringList, hovered);
        QFETCH(bool, expands);

        // Starts fully collapsed so that an expansion can only come from the timer.
        list_wd->collapseAll();
        QTreeWidgetItem* item = hovered.isEmpty() ? nullptr : wd(hovered);
        const QPoint at = item ? centre_of(item) : empty_space();
        QCOMPARE(list_wd->itemAt(at), item);
        const auto data = drag_data(list_pc, item_at(*list_pc, dragged));
        QVERIFY(enter(*data, at));
        if (!item) {
            // A drag starts over nothing; only leaving an item for the empty
            // space below starts the timer there.
            const QPoint over_set = list_wd->visualItemRect(list_wd->topLevelItem(0)).center();
            QVERIFY(move(*data, over_set));
        }
        // For an item, this move starts the timer; for empty space, it is the move off the set
        // that fire_hover_timer needs to find running.
        QVERIFY(move(*data, at));

        log_capture log;
        fire_hover_timer();
        if (item) {
            QCOMPARE(item->isExpanded(), expands);
        } else {
            // With no previous hover item the slot only logs, and the set stays collapsed.
            QVERIFY(log.contains("PREV HOVER DOESNT EXIST VERRY VERRY BAD"));
            QVERIFY(!list_wd->topLevelItem(0)->isExpanded());
        }
        leave();
    }

    // Checks that a right-button release emits right_click with the selected item only when
    // something is selected, and that a left-button release never emits it.
    void right_click_reports_the_selection()
    {
        QSignalSpy spy(list_pc, &lists::tree::right_click);
        QTreeWidgetItem* item = item_at(*list_pc, {"LIST10"});
        const QPoint at = list_pc->visualItemRect(item).center();

        list_pc->clearSelection();
        QTest::mouseRelease(list_pc->viewport(), Qt::RightButton, {}, at);
        QCOMPARE(spy.count(), 0);

        // Making the item current gives the tree a selection, so the next right release reports
        // that item.
        list_pc->setCurrentItem(item);
        QTest::mouseRelease(list_pc->viewport(), Qt::RightButton, {}, at);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<QTreeWidgetItem*>(), item);

        QTest::mouseRelease(list_pc->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(spy.count(), 1);
    }

    // Scrolling the preset into view first gives editItem a visible row to open its editor on.
    void editing_is_visible_to_the_window()
    {
        QTreeWidgetItem* preset = wd({"TEMPORARY", "BANK A", "W003"});
        centre_of(preset);
        QVERIFY(!list_wd->is_editing());
        list_wd->editItem(preset);
        QVERIFY(list_wd->is_editing());
    }
};

SORVEX_TEST_MAIN(test_drag_drop)
#include "test_drag_drop.moc"
