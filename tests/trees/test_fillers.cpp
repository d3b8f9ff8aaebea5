// While a backup receives presets, the device list and the backup folder's
// item in the computer library are named slot by slot. Each named item must
// point at the file the backup really writes, and nothing unfinished may pass
// for a complete bank set.
#include "test_main.h"
#include "tree_fixture.h"

#include "sorvex_gui/lists/list_fill.h"
#include "sorvex_gui/lists/list_helper.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTreeWidget>

using namespace tree_fixture;
using lists::list_helper;

namespace {

// Names as the instrument may send them: lower case, longer than seven
// characters, and a few that cannot be file names as they are.
std::string name_of(int slot)
{
    switch (slot) {
    case 3:
        return "lower case pad";
    case 7:
        return "A/B";
    case 9:
        return "Back\\slash";
    case 11:
        return "Tab\tName";
    case 12:
        return "";
    default:
        return "N" + std::to_string(slot);
    }
}

// The file name part of that preset's file.
QString file_part(int slot)
{
    switch (slot) {
    case 7:
        return "A_B";
    case 9:
        return "Back_slash";
    case 11:
        return "Tab_Name";
    default:
        return QString::fromStdString(name_of(slot));
    }
}

QString expected_path(const QString& folder, int slot)
{
    const QChar letter('A' + slot / 64);
    return folder + "/BANK " + letter + '/' + QString::number(slot).rightJustified(3, '0') + '.'
        + file_part(slot) + ".sorvexpr";
}

// What the backup writes for each slot.
void write_backup(const QString& folder, int count)
{
    for (const char* bank : {"BANK A", "BANK B", "BANK C", "BANK D"})
        QVERIFY(QDir().mkpath(folder + '/' + bank));
    for (int slot = 0; slot < count; ++slot) {
        proto::Preset preset;
        preset.set_id(std::uint32_t(slot));
        preset.set_name(name_of(slot));
        QVERIFY(preset_helper::preset_to_text(preset, folder));
    }
}

// Checks the bank and slot rows below `first_bank` (the rows of the four
// banks in pre-order) after `named` presets of a fill into `folder`.
void verify_named(const QVector<row>& rows, int first_bank, const QString& folder, int named)
{
    int at = first_bank;
    for (int slot = 0; slot < 256; ++slot) {
        if (slot % 64 == 0) {
            const row& bank = rows.at(at++);
            const QString text = QStringLiteral("BANK ") + QChar('A' + slot / 64);
            if (slot < named) {
                QCOMPARE(bank.text, text);
                QCOMPARE(int(bank.type), int(item_type::bank));
                QCOMPARE(bank.path, folder + '/' + text);
                QVERIFY(!bank.hidden);
            } else {
                QCOMPARE(bank.text, QStringLiteral(" "));
                QVERIFY(bank.hidden);
            }
        }
        const row& preset = rows.at(at++);
        if (slot < named) {
            QCOMPARE(preset.text, QString::fromStdString(name_of(slot)));
            QCOMPARE(int(preset.type), int(item_type::preset));
            QCOMPARE(preset.path, expected_path(folder, slot));
            QVERIFY(!preset.hidden);
        } else {
            QCOMPARE(preset.text, QStringLiteral(" "));
            QVERIFY(preset.hidden);
            QVERIFY(preset.path.isEmpty());
        }
    }
}

// The expand arrows of the four bank items below `set` after `named`
// presets of a fill: a bank shows one once it is named (and has children),
// a blank one never does.
void verify_bank_arrows(const QTreeWidgetItem& set, int named)
{
    QCOMPARE(set.childCount(), 4);
    for (int bank = 0; bank < 4; ++bank)
        QCOMPARE(set.child(bank)->childIndicatorPolicy(),
            named > bank * 64 ? QTreeWidgetItem::DontShowIndicatorWhenChildless
                              : QTreeWidgetItem::DontShowIndicator);
}

} // namespace

class test_fillers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { list_helper helper; }

    void device_list_skeleton()
    {
        QTreeWidget device;
        lists::list_fill filler(device);
        const QVector<row> rows = snapshot(device);
        QCOMPARE(rows.size(), 1 + 4 + 256);
        for (const row& r : rows) {
            QCOMPARE(r.text, QStringLiteral(" "));
            QVERIFY(r.hidden);
            QCOMPARE(int(r.type), int(item_type::ignored));
            QVERIFY(r.path.isEmpty());
        }
        QCOMPARE(
            device.topLevelItem(0)->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
    }

    void device_list_names_a_backup_data()
    {
        QTest::addColumn<int>("presets");
        QTest::newRow("nothing yet") << 0;
        QTest::newRow("first preset") << 1;
        QTest::newRow("all of bank A") << 64;
        QTest::newRow("first of bank B") << 65;
        QTest::newRow("all but the last") << 255;
        QTest::newRow("complete") << 256;
        QTest::newRow("one call too many") << 257;
    }

    void device_list_names_a_backup()
    {
        QFETCH(int, presets);
        QTemporaryDir tmp;
        const QString folder = tmp.path() + "/My Backup";
        QTreeWidget device;
        lists::list_fill filler(device);
        filler.reset(folder, QTreeWidgetItemIterator(&device));

        log_capture log;
        for (int i = 0; i < presets; ++i)
            filler.next(name_of(i));

        const QVector<row> rows = snapshot(device);
        QCOMPARE(rows.size(), 1 + 4 + 256);
        const row& set = rows.first();
        QCOMPARE(set.text, QStringLiteral("BANK SET"));
        // Even a complete fill is no bank set until the backup says so.
        QCOMPARE(int(set.type), int(item_type::mega_file));
        QCOMPARE(set.path, folder);
        QCOMPARE(set.hidden, presets == 0);
        verify_named(rows, 1, folder, std::min(presets, 256));
        QCOMPARE(device.topLevelItem(0)->childIndicatorPolicy(),
            presets > 0 ? QTreeWidgetItem::DontShowIndicatorWhenChildless
                        : QTreeWidgetItem::DontShowIndicator);
        verify_bank_arrows(*device.topLevelItem(0), std::min(presets, 256));

        const QStringList named = log.starting_with({"filler named it"});
        QCOMPARE(named.size(), std::min(presets, 256));
        if (presets > 0)
            QCOMPARE(named.last(),
                "filler named it " + expected_path(folder, std::min(presets, 256) - 1));

        // Every named item points at the file the backup writes. (Each write
        // is synced to disk, so only one row writes a whole backup.)
        if (presets != 256)
            return;
        write_backup(folder, 256);
        for (const row& r : rows) {
            if (r.type == item_type::preset && !r.path.isEmpty())
                QVERIFY2(QFile::exists(r.path), qPrintable(r.path));
        }
    }

    void device_list_reset_blanks_it_again()
    {
        QTreeWidget device;
        lists::list_fill filler(device);
        filler.reset("/first", QTreeWidgetItemIterator(&device));
        for (int i = 0; i < 10; ++i)
            filler.next(name_of(i));

        filler.reset("/second", QTreeWidgetItemIterator(&device));
        const QVector<row> rows = snapshot(device);
        QCOMPARE(
            rows.first(), (row{0, "BANK SET", item_type::mega_file, "/second", 61, false, false}));
        for (const row& r : rows.mid(1))
            QCOMPARE(r, (row{r.depth, " ", item_type::preset, QString(), 61, true, false}));
        // The set item keeps the arrow its first fill gave it; the banks lose
        // theirs.
        QCOMPARE(device.topLevelItem(0)->childIndicatorPolicy(),
            QTreeWidgetItem::DontShowIndicatorWhenChildless);
        verify_bank_arrows(*device.topLevelItem(0), 0);

        // A new fill starts at slot 0 of the new folder.
        filler.next("Fresh");
        QCOMPARE(device.topLevelItem(0)->child(0)->child(0)->text(0), QStringLiteral("Fresh"));
        QCOMPARE(list_helper::get_meta(*device.topLevelItem(0)->child(0)->child(0)).filePath,
            QStringLiteral("/second/BANK A/000.Fresh.sorvexpr"));
    }

    // A backup into a folder the computer library already shows, far down
    // the tree.
    void library_item_names_a_backup_data()
    {
        QTest::addColumn<bool>("made_by_insert");
        QTest::addColumn<int>("presets");
        QTest::newRow("existing item, first preset") << false << 1;
        QTest::newRow("existing item, 100 presets") << false << 100;
        QTest::newRow("existing item, complete") << false << 256;
        QTest::newRow("existing item, one call too many") << false << 257;
        QTest::newRow("inserted item, complete") << true << 256;
    }

    void library_item_names_a_backup()
    {
        QFETCH(bool, made_by_insert);
        QFETCH(int, presets);
        QTemporaryDir tmp;
        const QString docs = tmp.path() + "/Sorvex Preset Manager";
        QVERIFY(make_bank_set(docs + "/A_SET", "A"));
        QVERIFY(make_presets_folder(docs + "/B_LIST", 20, 0, "B"));
        QVERIFY(make_bank_set(docs + "/C_BACKUP", "C"));
        QVERIFY(make_presets_folder(docs + "/D_AFTER", 5, 0, "D"));
        QVERIFY(make_presets_folder(docs + "/E/Sorvex Preset Manager", 1, 0, "E"));

        QTreeWidget library;
        list_helper::insert_all_on_root(library, docs);
        lists::list_fill_subtree filler(library);

        // Before any reset, nothing is named.
        const QVector<row> untouched = snapshot(library);
        filler.next("early");
        QCOMPARE(snapshot(library), untouched);

        const QString folder = made_by_insert ? docs + "/F_NEW" : docs + "/C_BACKUP";
        QTreeWidgetItem* parent = made_by_insert
            ? list_helper::insert("F_NEW", folder, "Sorvex Preset Manager", library)
            : list_helper::find(folder, library);
        QVERIFY(parent);
        const QString parent_text = parent->text(0);
        filler.reset(parent, library);

        QCOMPARE(parent->text(0), parent_text);
        QVERIFY((list_helper::get_meta(*parent)
            == list_helper::meta_data{item_type::mega_file, folder}));
        QVector<row> rows = snapshot(*parent);
        QCOMPARE(rows.size(), 1 + 4 + 256);
        for (const row& r : rows.mid(1)) {
            QCOMPARE(r.text, QStringLiteral(" "));
            QVERIFY(r.hidden);
            QCOMPARE(int(r.type), int(item_type::ignored));
            QVERIFY(r.path.isEmpty());
        }

        for (int i = 0; i < presets; ++i)
            filler.next(name_of(i));

        rows = snapshot(*parent);
        QCOMPARE(rows.size(), 1 + 4 + 256);
        // The item itself keeps its text and stays a mega file until the
        // rescan after the completed backup.
        QCOMPARE(rows.first().text, parent_text);
        QCOMPARE(int(rows.first().type), int(item_type::mega_file));
        QCOMPARE(parent->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
        verify_named(rows, 1, folder, std::min(presets, 256));
        verify_bank_arrows(*parent, std::min(presets, 256));
        // Nothing outside the item was named.
        QCOMPARE(item_at(library, {"D_AFTER"})->child(0)->text(0), QStringLiteral("D000"));
        QCOMPARE(item_at(library, {"A_SET", "BANK A"})->child(0)->text(0), QStringLiteral("A000"));

        if (!made_by_insert)
            return;
        write_backup(folder, 256);
        for (const row& r : rows) {
            if (r.type == item_type::preset)
                QVERIFY2(QFile::exists(r.path), qPrintable(r.path));
        }
    }

    void library_rebuilt_during_a_fill_data()
    {
        QTest::addColumn<int>("presets"); // named before the rebuild
        QTest::newRow("inside the folder's skeleton") << 100;
        QTest::newRow("complete") << 256;
        QTest::newRow("one call too many") << 257;
    }

    // Every rescan rebuilds the library whole. What the filler held of the old
    // tree must neither be named nor be touched by the next reset, which
    // starts afresh on the folder's new item.
    void library_rebuilt_during_a_fill()
    {
        QFETCH(int, presets);
        QTemporaryDir tmp;
        const QString docs = tmp.path() + "/Sorvex Preset Manager";
        QVERIFY(make_bank_set(docs + "/A_SET", "A"));
        QVERIFY(make_bank_set(docs + "/C_BACKUP", "C"));
        QVERIFY(make_presets_folder(docs + "/D_AFTER", 5, 0, "D"));
        const QString folder = docs + "/C_BACKUP";

        QTreeWidget library;
        list_helper::insert_all_on_root(library, docs);
        lists::list_fill_subtree filler(library);
        filler.reset(list_helper::find(folder, library), library);
        for (int i = 0; i < presets; ++i)
            filler.next(name_of(i));

        list_helper::update_path(library, docs);
        QVERIFY(!filler.folder_item());
        const QVector<row> rebuilt = snapshot(library);
        filler.next("late");
        QCOMPARE(snapshot(library), rebuilt);

        // Items of the new tree come and go as usual.
        delete library.takeTopLevelItem(0);
        QTreeWidgetItem* again = list_helper::find(folder, library);
        QVERIFY(again);
        filler.reset(again, library);
        QCOMPARE(filler.folder_item(), again);
        for (int i = 0; i < 70; ++i)
            filler.next(name_of(i));
        verify_named(snapshot(*again), 1, folder, 70);
        QCOMPARE(item_at(library, {"D_AFTER"})->child(0)->text(0), QStringLiteral("D000"));
    }
};

SORVEX_TEST_MAIN(test_fillers)
#include "test_fillers.moc"
