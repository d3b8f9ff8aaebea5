// The working directory becomes the 256 presets sent to the instrument or
// saved: slots from positions, names from the files or from the user's
// renames, and the first preset that cannot be read stops it. The repairs keep empty slots out of
// it.
#include "test_main.h"
#include "tree_fixture.h"

#include "sorvex_gui/lists/list_fill.h"
#include "sorvex_gui/lists/list_helper.h"
#include "sorvex_gui/working_set.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <memory>

using namespace tree_fixture;
using lists::list_helper;

// Lets the error enum travel in a QTest data column, as batch_failures_data needs for QFETCH.
Q_DECLARE_METATYPE(preset_helper::err)

namespace {

// Qt's constructor appends the new item to `parent`, which then owns it; its meta carries the type
// and file path that make_batch and fix read.
QTreeWidgetItem* new_item(QTreeWidgetItem* parent, const QString& text, item_type type,
    const QString& path, Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled)
{
    auto* item = new QTreeWidgetItem(parent, {text});
    list_helper::set_meta(*item, {type, path});
    item->setFlags(flags);
    return item;
}

// A detached bank of `count` preset items pointing at "<folder>/<n>".
std::unique_ptr<QTreeWidgetItem> bank_of(
    int count, const QString& prefix, item_type type = item_type::bank)
{
    // Every bank has the same text "BANK X" and the meta path "/bank/<prefix>", so fix_bank can
    // check that repairs leave the bank item itself alone; fix_by_kind releases these into a set
    // item.
    auto bank = std::make_unique<QTreeWidgetItem>(QStringList{"BANK X"});
    list_helper::set_meta(*bank, {type, "/bank/" + prefix});
    bank->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    for (int i = 0; i < count; ++i)
        new_item(bank.get(), prefix + QString::number(i), item_type::preset,
            "/presets/" + prefix + QString::number(i));
    return bank;
}

// Deleting a child removes it from its parent, so child(count) is the next surplus item each time;
// a bank of 64 truncated to 60 loses four.
void truncate(QTreeWidgetItem* item, int count)
{
    while (item->childCount() > count)
        delete item->child(count);
}

} // namespace

// Shares one full bank set, WORK, built with the prefix S, and the placeholder path as first
// computed; the tests that move the current folder move it back to tmp.
class test_batch : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    // Loaded by several tests but never changed on disk; tests that break files make a set of
    // their own.
    QString set;
    QString placeholder;

private slots:
    void initTestCase()
    {
        list_helper helper;
        QVERIFY(tmp.isValid());
        set = tmp.path() + "/WORK";
        QVERIFY(make_bank_set(set, "S"));
        // Started from a folder that holds no Resources of its own.
        QVERIFY(QDir::setCurrent(tmp.path()));
        // Taken after the move into tmp, which holds no Resources folder, so the value cannot come
        // from the current folder.
        placeholder = list_helper::placeholder_path();
    }

    // The program's own, shipped beside it: started from a menu or another
    // folder, it finds the same placeholder.
    void the_placeholder_does_not_depend_on_the_current_folder()
    {
        // A decoy INITIAL.sorvexpr under elsewhere/Resources and a move into elsewhere must not
        // change the path returned.
        QVERIFY2(QFileInfo(placeholder).isFile(), qPrintable(placeholder));
        QVERIFY(QDir().mkpath(tmp.path() + "/elsewhere/Resources"));
        QVERIFY(write_preset_file(tmp.path() + "/elsewhere/Resources/INITIAL.sorvexpr", 7, "X"));
        QVERIFY(QDir::setCurrent(tmp.path() + "/elsewhere"));
        QCOMPARE(list_helper::placeholder_path(), placeholder);
        // Back to tmp, the current folder the other tests expect.
        QVERIFY(QDir::setCurrent(tmp.path()));
    }

    // The whole set loaded from disk with one preset renamed: make_batch must read all 256 files
    // in tree order and leave the tree untouched.
    void batch_in_tree_order()
    {
        QTreeWidget wd;
        QCOMPARE(list_helper::insert_known_dir(wd, set, true), enums::dir_outcomes::ok);
        // S068 is the fifth preset of BANK B, slot 64 + 4 = 68, which the loop below expects under
        // the new name.
        rename_in_editor(*item_at(wd, {"WORK", "BANK B", "S068"}), "RENAMED");
        const QVector<row> before = snapshot(wd);

        const auto result = list_helper::make_batch(wd);
        // Building the batch only reads the tree; the snapshot must match item for item.
        QCOMPARE(snapshot(wd), before);
        QVERIFY(std::holds_alternative<list_helper::batch>(result));
        const auto& presets = std::get<list_helper::batch>(result);
        for (int i = 0; i < 256; ++i) {
            // The file holds id 900 + i and the name "stored", whatever its
            // file name shows: the id is replaced, the name only by a rename.
            QCOMPARE(presets[i].id(), std::uint32_t(i));
            const QString expected = i == 68 ? QStringLiteral("RENAMED") : QStringLiteral("stored");
            QCOMPARE(QString::fromStdString(presets[i].name()), expected);
            QVERIFY(presets[i].legato());
        }
    }

    // Slot 70, the seventh preset of BANK B (64 + 6), carries the name under test; every other
    // slot is named P<slot>.
    void names_kept_through_their_file_names_data()
    {
        QTest::addColumn<QString>("name"); // as the instrument named the preset
        QTest::addColumn<QString>("file_name"); // "" = as the program names its file
        QTest::addColumn<QString>("shown"); // "" = its file name's form
        QTest::addColumn<QString>("renamed"); // the name the user gave, "" = not renamed
        QTest::addColumn<QString>("sent");
        // The item as a backup names it in the device list, dropped onto the
        // working directory: its text is the name as received.
        QTest::addColumn<bool>("received");
        // Its set about to be replaced or removed, the working directory
        // keeps the preset as a copy "NNN.sorvexpr" in the drafts and points
        // the item at it before any rename.
        QTest::addColumn<bool>("kept");
        // Longer than the 255 bytes most file systems allow in a file name, so its file name
        // cannot hold it whole.
        const QString long_name = QString(300, QLatin1Char('L'));
        // An empty file name means the one preset_to_text gives the preset itself.
        const QString own;
        // clang-format off
        QTest::newRow("slash") << "1/2" << own << "" << "" << "1/2" << false << false;
        QTest::newRow("backslash") << "a\\b" << own << "" << "" << "a\\b" << false << false;
        QTest::newRow("tab") << "x\ty" << own << "" << "" << "x\ty" << false << false;
        QTest::newRow("question mark") << "WHY?" << own << "" << "" << "WHY?" << false << false;
        QTest::newRow("every character Windows refuses") << "<>:\"|?*" << own << "" << "" << "<>:\"|?*" << false << false;
        QTest::newRow("300 characters") << long_name << own << "" << "" << long_name << false << false;
        QTest::newRow("slash, renamed") << "1/2" << own << "" << "Mine" << "Mine" << false << false;
        QTest::newRow("300 characters, renamed") << long_name << own << "" << "Short" << "Short" << false << false;
        QTest::newRow("plain, renamed") << "Pad" << own << "" << "Lead" << "Lead" << false << false;
        // Other tools number their files in other ways.
        QTest::newRow("another tool's file, one digit") << "ABCDEFG" << "0.ABCDEFG.sorvexpr" << "ABCDEFG" << "" << "ABCDEFG" << false << false;
        QTest::newRow("another tool's file, four digits") << "Lead" << "1234.Lead.sorvexpr" << "Lead" << "" << "Lead" << false << false;
        QTest::newRow("another tool's file, another name") << "Pad" << "7.Lead.sorvexpr" << "Pad" << "" << "Pad" << false << false;
        QTest::newRow("another tool's file, renamed") << "ABCDEFG" << "0.ABCDEFG.sorvexpr" << "ABCDEFG" << "Mine" << "Mine" << false << false;
        // Renamed to the very form its file name gives the name: a rename
        // all the same, since the item showed the name itself.
        QTest::newRow("another tool's file, renamed to the file-name form") << "WHY?" << "70.WHY_.sorvexpr" << "WHY?" << "WHY_" << "WHY_" << false << false;
        // A received item shows the name as received, "WHY?", where one read from the folder would
        // show the file-name form.
        QTest::newRow("received") << "WHY?" << own << "WHY?" << "" << "WHY?" << true << false;
        QTest::newRow("received, renamed") << "WHY?" << own << "WHY?" << "Mine" << "Mine" << true << false;
        QTest::newRow("received, renamed to the file-name form") << "WHY?" << own << "WHY?" << "WHY_" << "WHY_" << true << false;
        // The kept copy's file name holds no name; the item still shows the
        // one it showed.
        QTest::newRow("question mark, kept") << "WHY?" << own << "" << "" << "WHY?" << false << true;
        QTest::newRow("slash, kept") << "A/B" << own << "" << "" << "A/B" << false << true;
        QTest::newRow("backslash, kept") << "C\\D" << own << "" << "" << "C\\D" << false << true;
        QTest::newRow("plain, kept") << "Pad" << own << "" << "" << "Pad" << false << true;
        QTest::newRow("received, kept") << "WHY?" << own << "WHY?" << "" << "WHY?" << true << true;
        QTest::newRow("question mark, kept, renamed") << "WHY?" << own << "" << "Mine" << "Mine" << false << true;
        QTest::newRow("received, kept, renamed to the file-name form") << "WHY?" << own << "WHY?" << "WHY_" << "WHY_" << true << true;
        // clang-format on
    }

    // Item texts come from file names, which cannot hold every name whole;
    // other tools' files show the names their presets hold, and an item
    // pointed at a kept copy shows what it showed before. Only the user's
    // rename replaces the name a preset holds.
    void names_kept_through_their_file_names()
    {
        QFETCH(QString, name);
        QFETCH(QString, file_name);
        QFETCH(QString, shown);
        QFETCH(QString, renamed);
        QFETCH(QString, sent);
        QFETCH(bool, received);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        const QString folder = dir.path() + "/NAMES";
        // Four banks of 64 slots each; slot 70 falls in BANK B.
        for (const char* bank : {"BANK A", "BANK B", "BANK C", "BANK D"})
            QVERIFY(QDir().mkpath(folder + '/' + bank));
        for (std::uint32_t slot = 0; slot < 256; ++slot) {
            proto::Preset preset;
            preset.set_id(slot);
            preset.set_name(slot == 70 ? name.toStdString() : "P" + std::to_string(slot));
            // Nothing here needs to reach the disk: no sync per file.
            QVERIFY(
                preset_helper::preset_to_text(preset, folder, preset_helper::durability::deferred));
        }
        // The path preset_to_text gave slot 70, found the same way, so the rows with another
        // tool's file name can rename that file.
        const QString written = preset_helper::file_path(folder, 70, name.toStdString());
        const QString path
            = file_name.isEmpty() ? written : folder + QStringLiteral("/BANK B/") + file_name;
        if (path != written)
            QVERIFY(QFile::rename(written, path));
        QTreeWidget wd;
        // A device list filled as a backup fills it, with the names as received; its set item is
        // then cloned into the working directory, as a drop copies it.
        if (received) {
            QTreeWidget device;
            lists::list_fill filler(device);
            filler.reset(folder, QTreeWidgetItemIterator(&device));
            for (int slot = 0; slot < 256; ++slot)
                filler.next(slot == 70 ? name.toStdString() : "P" + std::to_string(slot));
            // As a drop of the set onto the working directory's set copies it.
            wd.addTopLevelItem(device.topLevelItem(0)->clone());
        } else {
            QCOMPARE(list_helper::insert_known_dir(wd, folder, true), enums::dir_outcomes::ok);
        }
        // BANK B, the second bank, which holds slot 70.
        QTreeWidgetItem* bank_b = wd.topLevelItem(0)->child(1);
        QTreeWidgetItem* item = nullptr;
        // Found by its file path rather than assumed at a position; its slot is then taken from
        // where it sits, as make_batch takes it.
        for (int i = 0; i < bank_b->childCount() && !item; ++i) {
            if (list_helper::get_meta(*bank_b->child(i)).filePath == path)
                item = bank_b->child(i);
        }
        QVERIFY(item);
        // BANK B begins at slot 64, so index 6 gives slot 70.
        const unsigned slot = 64 + unsigned(bank_b->indexOfChild(item));
        QCOMPARE(item->text(0),
            shown.isEmpty() ? preset_helper::name_part(70, name.toStdString()) : shown);
        if (kept) {
            // The copy is numbered 000 whatever its slot; the original is removed next, so the
            // batch can read the preset only through the kept copy.
            const auto paths = working_set::keep({path}, folder, dir.path() + "/drafts/kept");
            QVERIFY(paths);
            QCOMPARE(paths->first(), dir.path() + "/drafts/kept/000.sorvexpr");
            list_helper::set_meta(*item, {item_type::preset, paths->first()});
            QVERIFY(QFile::remove(path));
        }
        if (!renamed.isEmpty())
            rename_in_editor(*item, renamed);

        const auto result = list_helper::make_batch(wd);
        QVERIFY(std::holds_alternative<list_helper::batch>(result));
        const auto& presets = std::get<list_helper::batch>(result);
        QCOMPARE(QString::fromStdString(presets[slot].name()), sent);
        // Every other slot is named P<slot>, so the sent name turning up anywhere else means it
        // landed on the wrong slot.
        for (unsigned i = 0; i < 256; ++i) {
            if (i != slot)
                QVERIFY(presets[i].name() != sent.toStdString());
        }
    }

    void batch_failures_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<unsigned>("position");
        QTest::addColumn<QString>("path"); // relative to the set; empty: no path
        QTest::addColumn<preset_helper::err>("error");
        using err = preset_helper::err;
        // Positions count from 1: the tenth of bank C is slot 128 + 9 = 137, reported as 138.
        QTest::newRow("tenth of bank C deleted")
            << "delete" << 138u << "BANK C/137.S137.sorvexpr" << err::cant_open;
        QTest::newRow("tenth of bank C garbage")
            << "garbage" << 138u << "BANK C/137.S137.sorvexpr" << err::wrong_format;
        QTest::newRow("tenth of bank C empty file")
            << "empty file" << 138u << "BANK C/137.S137.sorvexpr" << err::wrong_format;
        // Two files are deleted, bank D's first; only bank A's slot 4, as position 5, is reported,
        // because the batch stops at the first failure in tree order.
        QTest::newRow("first of two failures")
            << "two deleted" << 5u << "BANK A/004.S004.sorvexpr" << err::cant_open;
        // Bank A's fourth child is slot 3, position 4; an item without a path reports an empty
        // path.
        QTest::newRow("item without a path") << "no path" << 4u << "" << err::cant_open;
        QTest::newRow("empty tree") << "empty tree" << 1u << "" << err::cant_open;
        QTest::newRow("only the bank set item") << "no banks" << 1u << "" << err::cant_open;
        // Bank D keeps slots 192 to 201, so the first missing one is slot 202, position 203.
        QTest::newRow("bank D of 10 presets") << "short bank D" << 203u << "" << err::cant_open;
        QTest::newRow("bank B without children") << "empty bank B" << 65u << "" << err::cant_open;
        QTest::newRow("bank D without children") << "empty bank D" << 193u << "" << err::cant_open;
    }

    // Each row breaks one thing in a fresh copy of the set; make_batch must stop with the first
    // failing position, the path it could not read and the reason.
    void batch_failures()
    {
        QFETCH(QString, change);
        QFETCH(unsigned, position);
        QFETCH(QString, path);
        QFETCH(preset_helper::err, error);

        QTemporaryDir own;
        const QString work = own.path() + "/WORK";
        QVERIFY(make_bank_set(work, "S"));
        QTreeWidget wd;
        // The empty-tree row loads nothing, so the batch finds no set item at all.
        if (change != "empty tree")
            QCOMPARE(list_helper::insert_known_dir(wd, work, true), enums::dir_outcomes::ok);
        const auto bank = [&](const char* name) { return item_at(wd, {"WORK", name}); };
        const QString tenth_of_c = work + "/BANK C/137.S137.sorvexpr";
        if (change == "delete")
            QVERIFY(QFile::remove(tenth_of_c));
        if (change == "garbage")
            QVERIFY(write_text_file(tenth_of_c, "\xff\xff\xff garbage"));
        if (change == "empty file")
            QVERIFY(write_text_file(tenth_of_c, ""));
        if (change == "two deleted") {
            QVERIFY(QFile::remove(work + "/BANK D/199.S199.sorvexpr"));
            QVERIFY(QFile::remove(work + "/BANK A/004.S004.sorvexpr"));
        }
        if (change == "no path")
            list_helper::set_meta(*bank("BANK A")->child(3), {item_type::preset, QString()});
        // Leaves the set item with no banks; the failure is at position 1.
        if (change == "no banks")
            qDeleteAll(wd.topLevelItem(0)->takeChildren());
        if (change == "short bank D")
            truncate(bank("BANK D"), 10);
        if (change == "empty bank B")
            qDeleteAll(bank("BANK B")->takeChildren());
        if (change == "empty bank D")
            qDeleteAll(bank("BANK D")->takeChildren());

        const auto result = list_helper::make_batch(wd);
        QVERIFY(std::holds_alternative<list_helper::batch_failure>(result));
        const auto& [failed_at, failed_path, why] = std::get<list_helper::batch_failure>(result);
        QCOMPARE(failed_at, position);
        QCOMPARE(failed_path, path.isEmpty() ? QString() : work + '/' + path);
        // Compared as ints so that a mismatch prints both values.
        QCOMPARE(int(why), int(error));
    }

    void fix_bank_data()
    {
        QTest::addColumn<int>("children");
        QTest::addColumn<QList<int>>("without_path");
        QTest::addColumn<int>("after");
        // A bank with fewer than 64 children is filled up to 64; one with more keeps all of them.
        QTest::newRow("60 children") << 60 << QList<int>{} << 64;
        QTest::newRow("64 children") << 64 << QList<int>{} << 64;
        QTest::newRow("70 children") << 70 << QList<int>{} << 70;
        QTest::newRow("no children") << 0 << QList<int>{} << 64;
        QTest::newRow("empty paths") << 64 << QList<int>{0, 17, 63} << 64;
        // Nine presets are kept; the pathless tenth and the 54 added children point at the
        // placeholder, 64 in all.
        QTest::newRow("10 with an empty path") << 10 << QList<int>{9} << 64;
    }

    // fix repairs a detached bank in place: missing children are added and pathless ones are
    // pointed at the placeholder, with no change to the bank item itself.
    void fix_bank()
    {
        QFETCH(int, children);
        QFETCH(QList<int>, without_path);
        QFETCH(int, after);

        auto bank = bank_of(children, "P");
        for (int i : without_path)
            list_helper::set_meta(*bank->child(i), {item_type::preset, QString()});
        const auto bank_meta = list_helper::get_meta(*bank);

        list_helper::fix(*bank);

        QCOMPARE(bank->childCount(), after);
        QCOMPARE(bank->text(0), QStringLiteral("BANK X"));
        QVERIFY(list_helper::get_meta(*bank) == bank_meta);
        QCOMPARE(int(bank->flags()), int(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
        for (int i = 0; i < after; ++i) {
            const QTreeWidgetItem& child = *bank->child(i);
            // Children built with only selectable and enabled come out with the flag value 47, the
            // same as the added ones.
            QCOMPARE(int(child.flags()), 47);
            // A child becomes a placeholder when it lies beyond the original count or had no path;
            // the others keep their text and path.
            const bool placeholder_slot = i >= children || without_path.contains(i);
            const auto meta = list_helper::get_meta(child);
            QCOMPARE(int(meta.type), int(item_type::preset));
            if (placeholder_slot) {
                QCOMPARE(child.text(0), QStringLiteral("INITIAL"));
                QCOMPARE(meta.filePath, placeholder);
            } else {
                QCOMPARE(child.text(0), "P" + QString::number(i));
                QCOMPARE(meta.filePath, "/presets/P" + QString::number(i));
            }
            // Only added children are checked for this size hint.
            if (i >= children)
                QCOMPARE(child.sizeHint(0), QSize(30, 12));
        }
    }

    void fix_by_kind()
    {
        // A bank set: every child is repaired as a bank, whatever its kind.
        QTreeWidgetItem set_item({"SET"});
        list_helper::set_meta(set_item, {item_type::folder, "/set"});
        set_item.addChild(bank_of(64, "A").release());
        set_item.addChild(bank_of(10, "B", item_type::presets_list).release());
        set_item.addChild(bank_of(0, "C").release());
        set_item.addChild(bank_of(70, "D").release());
        list_helper::fix(set_item);
        QCOMPARE(set_item.text(0), QStringLiteral("SET"));
        QCOMPARE(set_item.child(0)->childCount(), 64);
        QCOMPARE(set_item.child(1)->childCount(), 64);
        // Index 10 is the first child added to bank B, which had only ten.
        QCOMPARE(set_item.child(1)->child(10)->text(0), QStringLiteral("INITIAL"));
        QCOMPARE(set_item.child(2)->childCount(), 64);
        QCOMPARE(set_item.child(3)->childCount(), 70);
        // The surplus children of a 70-child bank are kept and get the same flags as the rest.
        QCOMPARE(int(set_item.child(3)->child(69)->flags()), 47);

        // Passed to fix directly, a presets_list, mega_file or preset item is left exactly as it
        // was, children included, unlike a presets_list that sits in a set.
        for (item_type other : {item_type::presets_list, item_type::mega_file, item_type::preset}) {
            auto item = bank_of(10, "L", other);
            const QVector<row> before = snapshot(*item);
            list_helper::fix(*item);
            QCOMPARE(snapshot(*item), before);
        }
    }

    void a_repaired_set_reads_its_placeholders()
    {
        QTreeWidget wd;
        QCOMPARE(list_helper::insert_known_dir(wd, set, true), enums::dir_outcomes::ok);
        // The repaired clone replaces the tree loaded from disk as a whole, so the batch reads
        // only repaired items.
        QTreeWidgetItem* copy = wd.topLevelItem(0)->clone();
        // Bank B keeps slots 64 to 123, so 124 to 127 become placeholders; bank C's first child,
        // slot 128, is made pathless.
        truncate(copy->child(1), 60);
        list_helper::set_meta(*copy->child(2)->child(0), {item_type::preset, QString()});
        list_helper::fix(*copy);
        delete wd.takeTopLevelItem(0);
        wd.addTopLevelItem(copy);

        auto result = list_helper::make_batch(wd);
        QVERIFY(std::holds_alternative<list_helper::batch>(result));
        const auto& presets = std::get<list_helper::batch>(result);
        // Slot 123, the last kept preset of bank B, still reads its own file.
        QCOMPARE(QString::fromStdString(presets[59 + 64].name()), QStringLiteral("stored"));
        for (int slot : {124, 125, 126, 127, 128}) {
            QCOMPARE(QString::fromStdString(presets[slot].name()), QStringLiteral("INITIAL"));
            // The placeholder file gives the name INITIAL, but each slot's id comes from its
            // position.
            QCOMPARE(presets[slot].id(), std::uint32_t(slot));
        }

        // Started from another folder, a set repaired then reads as well.
        QVERIFY(QDir::setCurrent(QDir::rootPath()));
        QTreeWidgetItem* again = wd.topLevelItem(0)->clone();
        // Bank D's sixth child, slot 192 + 5 = 197, becomes a placeholder while the root folder is
        // current.
        list_helper::set_meta(*again->child(3)->child(5), {item_type::preset, QString()});
        list_helper::fix(*again);
        delete wd.takeTopLevelItem(0);
        wd.addTopLevelItem(again);
        result = list_helper::make_batch(wd);
        // Restored before the checks, since a failed QVERIFY returns at once and would leave later
        // tests in the root folder.
        QVERIFY(QDir::setCurrent(tmp.path()));
        QVERIFY(std::holds_alternative<list_helper::batch>(result));
        for (int slot : {124, 197})
            QCOMPARE(QString::fromStdString(std::get<list_helper::batch>(result)[slot].name()),
                QStringLiteral("INITIAL"));
    }

    void drop_bank_data()
    {
        QTest::addColumn<int>("sources");
        QTest::addColumn<int>("destinations");
        QTest::addColumn<QList<int>>("skipped"); // source positions without a file
        QTest::addColumn<int>("copied");
        // Only as many sources as there are destinations are copied: 100 onto 64 copies 64, and 64
        // onto 20 copies 20.
        QTest::newRow("100 onto 64") << 100 << 64 << QList<int>{} << 64;
        QTest::newRow("10 onto 64") << 10 << 64 << QList<int>{} << 10;
        // Positions 0, 5 and 63 have no file in the source, so the destination keeps its own items
        // there.
        QTest::newRow("64 onto 64, empty paths skipped") << 64 << 64 << QList<int>{0, 5, 63} << 64;
        QTest::newRow("64 onto 20") << 64 << 20 << QList<int>{} << 20;
        QTest::newRow("0 onto 64") << 0 << 64 << QList<int>{} << 0;
    }

    // Dropping one bank onto another replaces the destination's items position by position with
    // the source's, and the destination keeps its child count and flags.
    void drop_bank()
    {
        QFETCH(int, sources);
        QFETCH(int, destinations);
        QFETCH(QList<int>, skipped);
        QFETCH(int, copied);

        auto source = bank_of(sources, "SRC", item_type::presets_list);
        for (int i : skipped)
            list_helper::set_meta(*source->child(i), {item_type::preset, QString()});
        auto destination = bank_of(destinations, "DST");
        // The destination children are given the flags fix leaves, which must survive the drop.
        for (int i = 0; i < destinations; ++i)
            destination->child(i)->setFlags(Qt::ItemFlags(47));
        // The user's rename travels with the text: every other source preset
        // and every third destination preset were renamed.
        const auto renamed_before
            = [](bool from_source, int i) { return from_source ? i % 2 == 1 : i % 3 == 0; };
        for (QTreeWidgetItem* bank : {source.get(), destination.get()}) {
            for (int i = 0; i < bank->childCount(); ++i) {
                QTreeWidgetItem& child = *bank->child(i);
                if (renamed_before(bank == source.get(), i))
                    rename_in_editor(child, child.text(0));
            }
        }
        const QVector<row> source_before = snapshot(*source);

        list_helper::drop_bank(*source, *destination);

        QCOMPARE(snapshot(*source), source_before);
        QCOMPARE(destination->childCount(), destinations);
        for (int i = 0; i < destinations; ++i) {
            const QTreeWidgetItem& child = *destination->child(i);
            // A destination position takes the source's item only when it lies within the copied
            // range and the source item there has a path.
            const bool takes_source = i < copied && !skipped.contains(i);
            const QString name = (takes_source ? "SRC" : "DST") + QString::number(i);
            QCOMPARE(child.text(0), name);
            // The rename mark travels with the text: in the skipped-paths row, position 1 takes
            // SRC1 and is renamed (odd), while position 5 keeps DST5 and is not (5 % 3 = 2).
            QCOMPARE(list_helper::is_renamed(child), renamed_before(takes_source, i));
            QCOMPARE(list_helper::get_meta(child).filePath, "/presets/" + name);
            QCOMPARE(int(child.flags()), 47);
        }
    }
};

// QTreeWidget needs a QApplication, so the widget variant is used.
SORVEX_TEST_MAIN(test_batch)
#include "test_batch.moc"
