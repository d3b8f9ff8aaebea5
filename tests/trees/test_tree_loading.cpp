// What the trees show must match what lies on disk: folder kinds decide what
// may be dropped where, and item paths decide which files a batch reads.
#include "test_main.h"
#include "tree_fixture.h"

#include "sorvex_gui/lists/list_helper.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QMimeData>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>

#include <memory>

#include <sys/stat.h>

using namespace tree_fixture;
using lists::list_helper;
using outcome = enums::dir_outcomes;

// Registering both enums with Qt's meta-type system lets QTest::addColumn and QFETCH carry them as
// data columns in the _data slots below.
Q_DECLARE_METATYPE(lists::list_helper::item_type)

Q_DECLARE_METATYPE(enums::dir_outcomes)

namespace {

// Expands runs of {count, kind} into one byte per entry, each holding the kind cast to char;
// inference casts each byte back to item_type. For example, {{2, i}, {3, p}} gives five bytes: two
// ignored, then three presets.
QByteArray kinds(std::initializer_list<std::pair<int, item_type>> runs)
{
    QByteArray out;
    for (const auto& [count, type] : runs)
        out.append(QByteArray(count, char(type)));
    return out;
}

// The file must open read-write before its modification time can be set; the && short-circuits, so
// a failed open returns false and no time is set.
bool set_modified(const QString& path, const QDateTime& time)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite)
        && file.setFileTime(time, QFileDevice::FileModificationTime);
}

// Expected state of one top-level item of the library: its shown text, the kind in its metadata,
// its path, its flags compared as a plain int with item.flags(), and its child count.
struct top_row {
    QString text;
    item_type type;
    QString path;
    int flags;
    int children;
};

} // namespace

// Qt Test runs each private slot as a test; a slot named x_data supplies the rows that slot x runs
// once per row.
class test_tree_loading : public QObject {
    Q_OBJECT

private slots:
    // A list_helper is built and dropped at once, so whatever its constructor does runs before the
    // first test.
    void initTestCase() { list_helper helper; }

    // Each row is a sequence of child kinds fed in order to one inferer, with the kind expected
    // after the last one. The rows pin the rule: exactly 64 presets make a bank, exactly four
    // banks make a bank set (folder), and anything else or any mixture is a presets list or a mega
    // file.
    void inference_data()
    {
        QTest::addColumn<QByteArray>("entries");
        QTest::addColumn<item_type>("expected");
        // One-letter aliases keep the run lists short.
        const auto p = item_type::preset;
        const auto b = item_type::bank;
        const auto i = item_type::ignored;
        QTest::newRow("1 preset") << kinds({{1, p}}) << item_type::presets_list;
        QTest::newRow("63 presets") << kinds({{63, p}}) << item_type::presets_list;
        // Only exactly 64 presets make a bank: 63 and 65 both fall back to a presets list.
        QTest::newRow("64 presets") << kinds({{64, p}}) << item_type::bank;
        QTest::newRow("65 presets") << kinds({{65, p}}) << item_type::presets_list;
        // The 2 + 1 + 5 ignored entries do not count, and the 30 + 34 presets still reach exactly
        // 64, even though ignored entries sit between them.
        QTest::newRow("64 presets among ignored")
            << kinds({{2, i}, {30, p}, {1, i}, {34, p}, {5, i}}) << item_type::bank;
        // One bank after 64 presets turns a would-be bank into a mega file.
        QTest::newRow("64 presets and a bank") << kinds({{64, p}, {1, b}}) << item_type::mega_file;
        QTest::newRow("3 banks") << kinds({{3, b}}) << item_type::mega_file;
        // Exactly four banks make the bank-set kind; three or five give a mega file.
        QTest::newRow("4 banks") << kinds({{4, b}}) << item_type::folder;
        QTest::newRow("5 banks") << kinds({{5, b}}) << item_type::mega_file;
        QTest::newRow("4 banks and a preset") << kinds({{4, b}, {1, p}}) << item_type::mega_file;
        QTest::newRow("4 banks and a presets list")
            << kinds({{4, b}, {1, item_type::presets_list}}) << item_type::mega_file;
        QTest::newRow("4 banks and a bank set")
            << kinds({{4, b}, {1, item_type::folder}}) << item_type::mega_file;
        QTest::newRow("presets and a mega file")
            << kinds({{10, p}, {1, item_type::mega_file}}) << item_type::mega_file;
        // A folder of ignored entries alone is a mega file, not ignored.
        QTest::newRow("only ignored") << kinds({{3, i}}) << item_type::mega_file;
    }

    // Only the value that sync returns for the last byte is checked; the earlier results are
    // overwritten.
    void inference()
    {
        QFETCH(QByteArray, entries);
        QFETCH(item_type, expected);
        list_helper::inferer inferer;
        // The starting value is never what is compared, because no row has an empty sequence.
        item_type inferred = item_type::ignored;
        for (char kind : entries)
            inferred = inferer.sync(item_type(kind));
        QCOMPARE(int(inferred), int(expected));
    }

    // Streams a meta_data and checks that its form is one leading byte for the kind, here the byte
    // expected for bank, followed by the path exactly as QDataStream writes a QString on its own.
    // It then reads the bytes back and checks that the result is equal.
    void metadata_stream_form()
    {
        const list_helper::meta_data meta{item_type::bank, QStringLiteral("/sets/My Set/BANK B")};
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << meta;
        }
        QByteArray path_form;
        {
            QDataStream out(&path_form, QIODevice::WriteOnly);
            out << meta.filePath;
        }
        QCOMPARE(bytes, QByteArray(1, '\x02') + path_form);

        // A default-built meta_data is filled from the stream; operator== then checks both the
        // kind and the path.
        list_helper::meta_data back;
        QDataStream in(bytes);
        in >> back;
        QVERIFY(back == meta);
    }

    // Dragging an item encodes every role of it; the metadata must survive.
    void metadata_survives_drag_data()
    {
        QTreeWidget tree;
        // The tree is the item's parent and owns it, so it is not deleted here.
        auto* item = new QTreeWidgetItem(&tree, {QStringLiteral("Lead")});
        const list_helper::meta_data meta{
            item_type::preset, QString::fromUtf8("/sets/K\xc3\xa4ng/BANK A/000.Lead.sorvexpr")};
        list_helper::set_meta(*item, meta);

        // mimeData returns a new object that the caller owns, so it is held in a unique_ptr.
        std::unique_ptr<QMimeData> data(tree.model()->mimeData({tree.model()->index(0, 0)}));
        QVERIFY(data);
        // This is Qt's item-model drag format: for each dragged index, its row, its column and a
        // map from role to value.
        QByteArray encoded = data->data(QStringLiteral("application/x-qabstractitemmodeldatalist"));
        QDataStream in(&encoded, QIODevice::ReadOnly);
        int row = -1, column = -1;
        QMap<int, QVariant> roles;
        in >> row >> column >> roles;
        QCOMPARE(in.status(), QDataStream::Ok);
        QCOMPARE(roles.value(Qt::DisplayRole).toString(), QStringLiteral("Lead"));
        // The metadata set with set_meta is expected under Qt::UserRole and must decode back to an
        // equal meta_data.
        QVERIFY(roles.value(Qt::UserRole).canConvert<list_helper::meta_data>());
        QVERIFY(roles.value(Qt::UserRole).value<list_helper::meta_data>() == meta);
    }

    // An item that was never given metadata reads as the ignored kind with an empty path, rather
    // than failing.
    void item_without_metadata_matches_no_kind()
    {
        QTreeWidgetItem item;
        QCOMPARE(int(list_helper::get_type(item)), int(item_type::ignored));
        QVERIFY(list_helper::get_meta(item).filePath.isEmpty());
    }

    // The layout key tells bank_set_check what to build on disk. "check" is the result expected
    // from is_valid_dir, and "loaded" the result expected from insert_known_dir. "banks" and
    // "presets" count the rows expected under the one top-level item.
    void bank_set_check_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<outcome>("check");
        QTest::addColumn<outcome>("loaded");
        QTest::addColumn<int>("banks"); // -1: no item is made
        QTest::addColumn<int>("presets");
        // A complete set is four banks of 64, which gives 4 × 64 = 256 presets.
        QTest::newRow("complete") << "complete" << true << outcome::ok << outcome::ok << 4 << 256;
        QTest::newRow("complete, not editable")
            << "complete" << false << outcome::ok << outcome::ok << 4 << 256;
        QTest::newRow("fifth visible file")
            << "fifth file" << true << outcome::not_4 << outcome::not_4 << -1 << 0;
        QTest::newRow("fifth visible folder")
            << "fifth folder" << true << outcome::not_4 << outcome::not_4 << -1 << 0;
        // An entry whose name starts with a dot is not counted, so the set still has exactly four
        // entries.
        QTest::newRow("hidden fifth entry")
            << "hidden fifth" << true << outcome::ok << outcome::ok << 4 << 256;
        // A bank folder named in lower case fails both the check and the load, and no item is
        // made.
        QTest::newRow("lower-case bank")
            << "lower case" << true << outcome::names_bad << outcome::names_bad << -1 << 0;
        QTest::newRow("missing folder")
            << "missing" << true << outcome::not_4 << outcome::not_4 << -1 << 0;
        // A stray text file passes the folder check but makes the load report preset_broken, while
        // all four banks and 256 presets are still listed.
        QTest::newRow("junk file in a bank")
            << "junk in bank" << true << outcome::ok << outcome::preset_broken << 4 << 256;
        // The folder check passes, but the load finds three banks, 3 × 64 = 192 presets, and
        // reports the shortfall.
        QTest::newRow("3 banks and a file")
            << "three banks" << true << outcome::ok << outcome::less_than_256 << 3 << 192;
        // Moving one preset from BANK B to BANK A keeps the total at 256, and the load reports ok.
        QTest::newRow("banks of 65 and 63")
            << "65 and 63" << true << outcome::ok << outcome::ok << 4 << 256;
        // Removing one preset from BANK D leaves 255, so less_than_256 is reported.
        QTest::newRow("a bank of 63")
            << "63" << true << outcome::ok << outcome::less_than_256 << 4 << 255;
        // A count that is off says more than a file that is no preset.
        QTest::newRow("junk file and a bank of 63")
            << "junk and 63" << true << outcome::ok << outcome::less_than_256 << 4 << 255;
        // Links count as entries, but their names are not checked, and they
        // are never loaded as banks.
        QTest::newRow("3 banks and a link") << "three banks and a link" << true << outcome::ok
                                            << outcome::less_than_256 << 3 << 192;
        // A fifth entry that is a link makes five entries, and the set fails like a fifth folder.
        QTest::newRow("fifth entry a link")
            << "fifth link" << true << outcome::not_4 << outcome::not_4 << -1 << 0;
    }

    // Builds the layout named by the row in a fresh temporary folder. It runs the static check and
    // then the load into an empty tree, and when an item is made, walks the snapshot to count bank
    // and preset rows and check their paths and flags.
    void bank_set_check()
    {
        QFETCH(QString, layout);
        QFETCH(bool, editable);
        QFETCH(outcome, check);
        QFETCH(outcome, loaded);
        QFETCH(int, banks);
        QFETCH(int, presets);

        QTemporaryDir tmp;
        const QString set = tmp.path() + "/My Set";
        // These layouts build their folders by hand. "missing" builds nothing at all, so the set
        // path does not exist.
        if (layout != "missing" && layout != "lower case" && !layout.startsWith("three banks"))
            QVERIFY(make_bank_set(set, "S"));
        if (layout == "fifth file")
            QVERIFY(write_text_file(set + "/BANK E.txt"));
        if (layout == "fifth folder")
            QVERIFY(QDir().mkpath(set + "/BANK E"));
        if (layout == "hidden fifth")
            QVERIFY(QDir().mkpath(set + "/.BANK E"));
        // The same four banks as the fixture set, numbered on from 0, 64, 128 and 192, except that
        // the last folder is named in lower case.
        if (layout == "lower case") {
            QVERIFY(make_presets_folder(set + "/BANK A", 64, 0, "S"));
            QVERIFY(make_presets_folder(set + "/BANK B", 64, 64, "S"));
            QVERIFY(make_presets_folder(set + "/BANK C", 64, 128, "S"));
            QVERIFY(make_presets_folder(set + "/bank d", 64, 192, "S"));
        }
        if (layout == "junk in bank" || layout == "junk and 63")
            QVERIFY(write_text_file(set + "/BANK C/notes.txt"));
        if (layout.startsWith("three banks")) {
            QVERIFY(make_presets_folder(set + "/BANK A", 64, 0, "S"));
            QVERIFY(make_presets_folder(set + "/BANK B", 64, 64, "S"));
            QVERIFY(make_presets_folder(set + "/BANK C", 64, 128, "S"));
            if (layout == "three banks")
                QVERIFY(write_text_file(set + "/BANK notes.txt"));
        }
        // A link to a folder of 64 presets elsewhere, named like no bank.
        if (layout == "three banks and a link" || layout == "fifth link") {
            QVERIFY(make_presets_folder(tmp.path() + "/elsewhere", 64, 192, "S"));
            // QFile::link makes a symbolic link at the second path that points to the first.
            QVERIFY(QFile::link(
                tmp.path() + "/elsewhere", set + (layout == "fifth link" ? "/BANK E" : "/notes")));
        }
        // Moving slot 064 from BANK B into BANK A leaves BANK A with 65 files and BANK B with 63.
        if (layout == "65 and 63")
            QVERIFY(QFile::rename(
                set + "/BANK B/064.S064.sorvexpr", set + "/BANK A/064.S064.sorvexpr"));
        if (layout == "63" || layout == "junk and 63")
            QVERIFY(QFile::remove(set + "/BANK D/255.S255.sorvexpr"));

        // The check is run before any tree exists, so its outcome depends on the disk alone.
        QCOMPARE(list_helper::is_valid_dir(set), check);

        QTreeWidget tree;
        QCOMPARE(list_helper::insert_known_dir(tree, set, editable), loaded);
        // When loading fails, the tree must stay empty, not hold a partial set.
        if (banks < 0) {
            QCOMPARE(tree.topLevelItemCount(), 0);
            return;
        }
        QCOMPARE(tree.topLevelItemCount(), 1);
        const QVector<row> rows = snapshot(tree);
        // The snapshot lists rows in pre-order. Its first row is the set itself at depth 0, with
        // the bank-set kind and the set's own path.
        QCOMPARE(rows.first(), (row{0, "My Set", item_type::folder, set, 37, false, false}));
        int bank_rows = 0, preset_rows = 0;
        // Every row after the set must be either a bank at depth 1 or a preset at depth 2.
        for (const row& r : rows.mid(1)) {
            if (r.depth == 1) {
                ++bank_rows;
                QCOMPARE(int(r.type), int(item_type::bank));
                // A bank's path is the set path plus its shown name, so the shown name is the
                // folder name.
                QCOMPARE(r.path, set + '/' + r.text);
                QCOMPARE(r.flags, 45);
            } else {
                ++preset_rows;
                QCOMPARE(r.depth, 2);
                QCOMPARE(int(r.type), int(item_type::preset));
                // A preset's shown name is the middle part of its file name. For example,
                // 000.S000.sorvexpr shows as S000.
                QVERIFY2(r.path.endsWith('.' + r.text + ".sorvexpr"), qPrintable(r.path));
                QVERIFY(QFile::exists(r.path));
                // Only preset rows change their flags with the editable argument; the set and bank
                // rows do not.
                QCOMPARE(r.flags, editable ? 39 : 37);
            }
        }
        QCOMPARE(bank_rows, banks);
        QCOMPARE(preset_rows, presets);
        // Name order within a bank is slot order.
        QCOMPARE(rows.at(2).text, QStringLiteral("S000"));
        QCOMPARE(rows.at(2).path, set + "/BANK A/000.S000.sorvexpr");
    }

    void rename_top_level()
    {
        QTemporaryDir tmp;
        // The folder name contains digits and underscores, so the rename below must replace it
        // whole.
        QVERIFY(make_bank_set(tmp.path() + "/last_import_v2_old", "S"));
        QTreeWidget tree;
        QCOMPARE(list_helper::insert_known_dir(tree, tmp.path() + "/last_import_v2_old", true),
            outcome::ok);

        log_capture log;
        // There is only one top-level item, so index 3 does not exist. The call must log the error
        // and leave the tree as it was.
        list_helper::rename_top_level(tree, "TEMPORARY", 3);
        QCOMPARE(tree.topLevelItem(0)->text(0), QStringLiteral("last_import_v2_old"));
        QVERIFY2(log.contains("ERROR null index 3 tried to rename with TEMPORARY"),
            qPrintable(log.lines().join('\n')));

        list_helper::rename_top_level(tree, "TEMPORARY", 0);
        QCOMPARE(tree.topLevelItem(0)->text(0), QStringLiteral("TEMPORARY"));
        // Renaming changes only the shown text; the metadata keeps the path on disk.
        QCOMPARE(list_helper::get_meta(*tree.topLevelItem(0)).filePath,
            tmp.path() + "/last_import_v2_old");
    }

    // The documents folder as the computer library: kinds inferred from the
    // disk, and the same tree whether the scan runs here or in a worker.
    void computer_library()
    {
        QTemporaryDir tmp;
        const QString docs = tmp.path() + "/Sorvex Preset Manager";
        QVERIFY(make_bank_set(docs + "/A_SET", "S"));
        QVERIFY(make_presets_folder(docs + "/B_BANK", 64, 0, "B"));
        QVERIFY(make_presets_folder(docs + "/C_MIXED", 64, 0, "C"));
        QVERIFY(make_presets_folder(docs + "/C_MIXED/sub", 1, 0, "X"));
        QVERIFY(QDir().mkpath(docs + "/D_TEXTONLY"));
        QVERIFY(write_text_file(docs + "/D_TEXTONLY/readme.txt"));
        QVERIFY(QDir().mkpath(docs + "/E_EMPTY"));
        QVERIFY(make_presets_folder(docs + "/F_LIST", 3, 0, "F"));
        QVERIFY(QDir().mkpath(docs + "/G_LINKONLY"));
        QVERIFY(
            QFile::link(docs + "/F_LIST/000.F000.sorvexpr", docs + "/G_LINKONLY/000.L.sorvexpr"));
        QVERIFY(make_presets_folder(docs + "/H_HOLDER/X", 64, 0, "H"));
        QVERIFY(make_presets_folder(docs + "/.hidden", 5, 0, "Z"));
        QVERIFY(write_text_file(docs + "/notes.txt"));
        QVERIFY(write_preset_file(docs + "/000.Loose.sorvexpr", 0, "Loose"));

        QTreeWidget library;
        // The return value counts loaded presets: 256 in A_SET, 64 in B_BANK, 64 + 1 in C_MIXED
        // and its sub, 3 in F_LIST, 64 under H_HOLDER and 1 loose file, 453 in all. The hidden
        // folder and the linked file add nothing.
        QCOMPARE(list_helper::insert_all_on_root(library, docs), 256u + 64 + 65 + 3 + 64 + 1);

        // The loose file comes before the folders, and the folders are in name order. The hidden
        // folder, notes.txt and the empty E_EMPTY get no item, while D_TEXTONLY, which holds only
        // ignored files, is shown as an empty mega file.
        const QVector<top_row> expected{
            {"Loose", item_type::preset, docs + "/000.Loose.sorvexpr", 37, 0},
            {"A_SET", item_type::folder, docs + "/A_SET", 37, 4},
            {"B_BANK", item_type::bank, docs + "/B_BANK", 37, 64},
            {"C_MIXED", item_type::mega_file, docs + "/C_MIXED", 37, 65},
            {"D_TEXTONLY", item_type::mega_file, docs + "/D_TEXTONLY", 37, 0},
            {"F_LIST", item_type::presets_list, docs + "/F_LIST", 37, 3},
            // Nothing in it could be listed: it keeps its first kind and cannot be dragged.
            {"G_LINKONLY", item_type::mega_file, docs + "/G_LINKONLY", 33, 0},
            {"H_HOLDER", item_type::mega_file, docs + "/H_HOLDER", 37, 1},
        };
        QCOMPARE(library.topLevelItemCount(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            const QTreeWidgetItem& item = *library.topLevelItem(i);
            const auto meta = list_helper::get_meta(item);
            QCOMPARE(item.text(0), expected[i].text);
            QCOMPARE(int(meta.type), int(expected[i].type));
            QCOMPARE(meta.filePath, expected[i].path);
            QCOMPARE(int(item.flags()), expected[i].flags);
            QCOMPARE(item.childCount(), expected[i].children);
            // Every top-level item is expected to carry the same size hint.
            QCOMPARE(item.sizeHint(0), QSize(30, 12));
        }

        QTreeWidgetItem* bank_c = item_at(library, {"A_SET", "BANK C"});
        QVERIFY(bank_c);
        QCOMPARE(int(list_helper::get_type(*bank_c)), int(item_type::bank));
        // BANK C's presets start at 128, so its sixth child, index 5, is 128 + 5 = 133.
        QCOMPARE(bank_c->child(5)->text(0), QStringLiteral("S133"));
        QCOMPARE(list_helper::get_meta(*bank_c->child(5)).filePath,
            docs + "/A_SET/BANK C/133.S133.sorvexpr");
        QTreeWidgetItem* sub = item_at(library, {"C_MIXED", "sub"});
        QVERIFY(sub);
        // C_MIXED lists its 64 presets first, so its sub-folder comes after them at index 64.
        QCOMPARE(library.topLevelItem(3)->indexOfChild(sub), 64);
        QCOMPARE(int(list_helper::get_type(*sub)), int(item_type::presets_list));

        // The same scan in a worker thread, applied here.
        list_helper::path_scan scan;
        std::unique_ptr<QThread> worker(
            QThread::create([&scan, docs] { scan = list_helper::scan_path(docs); }));
        worker->start();
        QVERIFY(worker->wait(20000));
        QTreeWidget from_worker;
        // Applying the worker's scan must give the same count and an identical snapshot as the
        // direct load.
        QCOMPARE(list_helper::apply_on_root(from_worker, scan), 453u);
        QCOMPARE(snapshot(from_worker), snapshot(library));

        // The disk changes; a rescan of the documents folder shows it exactly.
        QVERIFY(QFile::remove(docs + "/B_BANK/000.B000.sorvexpr"));
        QVERIFY(QFile::remove(docs + "/A_SET/BANK A/010.S010.sorvexpr"));
        QVERIFY(QDir(docs + "/C_MIXED/sub").removeRecursively());
        QVERIFY(QDir(docs + "/H_HOLDER").removeRecursively());
        QVERIFY(make_presets_folder(docs + "/I_NEW", 64, 64, "I"));
        // update_path on the root folder must leave exactly the tree a fresh full load of the
        // changed disk gives.
        list_helper::update_path(library, docs);

        QTreeWidget fresh;
        list_helper::insert_all_on_root(fresh, docs);
        QCOMPARE(snapshot(library), snapshot(fresh));
        QStringList names;
        for (int i = 0; i < library.topLevelItemCount(); ++i)
            names << library.topLevelItem(i)->text(0);
        QCOMPARE(names,
            QStringList({"Loose", "A_SET", "B_BANK", "C_MIXED", "D_TEXTONLY", "F_LIST",
                "G_LINKONLY", "I_NEW"}));
        // A_SET, now with one bank short, becomes a mega file; C_MIXED, at index 3, becomes a
        // bank; and I_NEW takes the last place at index 7.
        QCOMPARE(int(list_helper::get_type(*library.topLevelItem(1))), int(item_type::mega_file));
        QCOMPARE(int(list_helper::get_type(*item_at(library, {"A_SET", "BANK A"}))),
            int(item_type::presets_list));
        QCOMPARE(
            int(list_helper::get_type(*library.topLevelItem(2))), int(item_type::presets_list));
        QCOMPARE(int(list_helper::get_type(*library.topLevelItem(3))), int(item_type::bank));
        QCOMPARE(int(list_helper::get_type(*library.topLevelItem(7))), int(item_type::bank));
    }

    // Files named by other tools show the names their presets hold, in the
    // working directory and in the library (whose scan runs in a worker);
    // the program's own names are read from the name alone, as before.
    void other_tools_file_names_show_the_presets_names()
    {
        QTemporaryDir tmp;
        const QString docs = tmp.path() + "/Sorvex Preset Manager";
        const QString set = docs + "/SET";
        QVERIFY(make_bank_set(set, "S"));
        const QString bank_a = set + "/BANK A/";
        // Three of BANK A's files are replaced: two presets whose numbers use other widths, and a
        // text file given a preset's file name.
        QVERIFY(QFile::remove(bank_a + "000.S000.sorvexpr"));
        QVERIFY(write_preset_file(bank_a + "0.ABCDEFG.sorvexpr", 0, "ABCDEFG"));
        QVERIFY(QFile::remove(bank_a + "001.S001.sorvexpr"));
        QVERIFY(write_preset_file(bank_a + "0001.Lead.sorvexpr", 1, "Lead"));
        QVERIFY(QFile::remove(bank_a + "002.S002.sorvexpr"));
        QVERIFY(write_text_file(bank_a + "2.Broken.sorvexpr"));
        // The text file cannot be read as a preset, so the middle of its file name is expected;
        // S003 is the program's own file, left as it was.
        const QMap<QString, QString> expected{{"0.ABCDEFG.sorvexpr", "ABCDEFG"},
            {"0001.Lead.sorvexpr", "Lead"}, {"2.Broken.sorvexpr", "Broken"},
            {"003.S003.sorvexpr", "S003"}};

        QTreeWidget wd;
        QCOMPARE(list_helper::insert_known_dir(wd, set, true), outcome::ok);
        list_helper::path_scan scan;
        std::unique_ptr<QThread> worker(
            QThread::create([&scan, docs] { scan = list_helper::scan_path(docs); }));
        worker->start();
        QVERIFY(worker->wait(20000));
        QTreeWidget library;
        list_helper::apply_on_root(library, scan);

        // Both the directly loaded tree and the worker-built library are checked against the same
        // expectations.
        for (QTreeWidget* tree : {&wd, &library}) {
            QTreeWidgetItem* bank = item_at(*tree, {"SET", "BANK A"});
            QVERIFY(bank);
            QCOMPARE(bank->childCount(), 64);
            QMap<QString, QString> shown;
            for (int i = 0; i < bank->childCount(); ++i) {
                // Children are matched by the file name in their metadata path, not by shown text,
                // and only the four files of interest are collected.
                const QString name
                    = QFileInfo(list_helper::get_meta(*bank->child(i)).filePath).fileName();
                if (expected.contains(name))
                    shown.insert(name, bank->child(i)->text(0));
            }
            QCOMPARE(shown, expected);
        }
    }

    // A rescan takes what the scan before read of other tools' files only
    // while they are the same files as they were, and hands on only what
    // it met itself: what the library no longer holds is let go.
    void a_rescan_shows_what_other_tools_files_hold_now()
    {
        QTemporaryDir tmp;
        const QString docs = tmp.path() + "/Sorvex Preset Manager";
        const QString bank_a = docs + "/SET/BANK A/";
        QVERIFY(make_bank_set(docs + "/SET", "S"));
        const QString rewritten = bank_a + "0.ABCD.sorvexpr";
        const QString removed = bank_a + "1.EFGH.sorvexpr";
        QVERIFY(write_preset_file(rewritten, 0, "Old"));
        QVERIFY(write_preset_file(removed, 1, "Gone"));
        QVERIFY(write_text_file(bank_a + "2.Broken.sorvexpr"));
        // A fixed modification time, set on the file now and again after it is rewritten, so that
        // time alone cannot reveal the rewrite.
        const QDateTime modified = QDateTime::fromSecsSinceEpoch(1700000000);
        QVERIFY(set_modified(rewritten, modified));
        // Only files that have settled are kept.
        QTest::qSleep(2 * int(foreign_names::settling.count()));
        // With no earlier names passed, the first scan records all three foreign files: the
        // rewritten one, the removed one and the broken one.
        const list_helper::path_scan first = list_helper::scan_path(docs);
        QCOMPARE(first.names.size(), 3);

        // The same size, its time put back, as cp -p leaves it.
        QVERIFY(write_preset_file(rewritten, 0, "New"));
        QVERIFY(set_modified(rewritten, modified));
        QVERIFY(QFile::remove(removed));
        // The second scan is handed the first scan's names; the removed file is gone and the
        // rewritten one was just written.
        const list_helper::path_scan second = list_helper::scan_path(docs, first.names);
        QTreeWidget library;
        list_helper::apply_on_root(library, second);
        QVERIFY(item_at(library, {"SET", "BANK A", "New"}));
        QVERIFY(!item_at(library, {"SET", "BANK A", "Old"}));
        QVERIFY(!item_at(library, {"SET", "BANK A", "Gone"}));
        // The broken file, unchanged; the rewritten one is read again next time.
        QCOMPARE(second.names.size(), 1);

        // A set read again alone, as after SAVE or IMPORT, adds what it met.
        QVERIFY(QDir().mkpath(docs + "/MORE/BANK A"));
        QVERIFY(write_preset_file(docs + "/MORE/BANK A/7.IJKL.sorvexpr", 7, "More"));
        QTest::qSleep(2 * int(foreign_names::settling.count()));
        // Only the MORE entry of the documents folder is rescanned. Its result holds just the one
        // new file it met.
        const list_helper::entry_scan more = list_helper::scan_entry_of(docs, "MORE", second.names);
        QCOMPARE(more.scan.names.size(), 1);
        // kept is a copy: adding MORE's names to it gives two entries, while second.names keeps
        // its one.
        foreign_names kept = second.names;
        kept.add(more.scan.names);
        QCOMPARE(kept.size(), 2);
        QCOMPARE(second.names.size(), 1);
    }

    // Each row puts one thing that is neither a folder of presets nor a preset file into a
    // sub-folder of a complete bank set.
    void extra_folder_in_a_bank_set_data()
    {
        QTest::addColumn<QString>("holds");
        QTest::newRow("a link to a preset file") << "file link";
        QTest::newRow("a link to a folder") << "folder link";
        QTest::newRow("a dangling link") << "dangling link";
        QTest::newRow("a pipe") << "pipe";
    }

    // A sub-folder that holds nothing the library lists (only a link or a
    // special file) is still a fifth entry: the folder around it is no bank
    // set, or a drop would take the sub-folder for a fifth bank.
    void extra_folder_in_a_bank_set()
    {
        QFETCH(QString, holds);
        QTemporaryDir tmp;
        const QString docs = tmp.path() + "/Sorvex Preset Manager";
        QVERIFY(make_bank_set(docs + "/SET", "S"));
        const QString extra = docs + "/SET/A EXTRA";
        QVERIFY(QDir().mkpath(extra));
        const QString entry = extra + "/000.Entry.sorvexpr";
        if (holds == QLatin1String("file link"))
            QVERIFY(QFile::link(docs + "/SET/BANK A/000.S000.sorvexpr", entry));
        else if (holds == QLatin1String("folder link"))
            QVERIFY(QFile::link(docs + "/SET/BANK A", extra + "/bank"));
        else if (holds == QLatin1String("dangling link"))
            QVERIFY(QFile::link(tmp.path() + "/nothing", entry));
        else
            QVERIFY(::mkfifo(QFile::encodeName(entry).constData(), 0600) == 0);

        QTreeWidget library;
        // Only the four banks' 256 presets are loaded; whatever the extra folder holds adds
        // nothing.
        QCOMPARE(list_helper::insert_all_on_root(library, docs), 256u);
        QTreeWidgetItem* set = item_at(library, {"SET"});
        QVERIFY(set);
        // With the extra folder as a fifth child, the set is a mega file, not a bank set.
        QCOMPARE(int(list_helper::get_type(*set)), int(item_type::mega_file));
        QCOMPARE(set->childCount(), 5);
        QTreeWidgetItem* shown = item_at(library, {"SET", "A EXTRA"});
        QVERIFY(shown);
        QCOMPARE(int(list_helper::get_type(*shown)), int(item_type::mega_file));
        QCOMPARE(shown->childCount(), 0);
    }

    // Re-reading one item's path replaces only that item.
    void update_one_path()
    {
        QTemporaryDir tmp;
        const QString docs = tmp.path();
        // Three folders, none of them a bank: 3, 63 and 2 presets.
        QVERIFY(make_presets_folder(docs + "/A", 3, 0, "A"));
        QVERIFY(make_presets_folder(docs + "/B", 63, 0, "B"));
        QVERIFY(make_presets_folder(docs + "/C", 2, 0, "C"));
        QTreeWidget library;
        list_helper::insert_all_on_root(library, docs);

        // Adds one preset at slot 63 to B, giving it 64 presets.
        QVERIFY(make_presets_folder(docs + "/B", 1, 63, "B"));
        list_helper::update_path(library, docs + "/B");
        QCOMPARE(library.topLevelItemCount(), 3);
        // The replaced item goes after the other top-level items rather than into B's old place,
        // so the order becomes A, C, B.
        QCOMPARE(library.topLevelItem(2)->text(0), QStringLiteral("B"));
        QCOMPARE(library.topLevelItem(2)->childCount(), 64);
        QCOMPARE(int(list_helper::get_type(*library.topLevelItem(2))), int(item_type::bank));

        // A path that no longer exists: its item goes, nothing comes.
        QVERIFY(QDir(docs + "/A").removeRecursively());
        // With A removed on disk, its item is dropped and C moves to the front.
        list_helper::update_path(library, docs + "/A");
        QCOMPARE(library.topLevelItemCount(), 2);
        QCOMPARE(library.topLevelItem(0)->text(0), QStringLiteral("C"));
    }

    // Removing a preset from a bank lowers the bank to a presets list, and the set above it to a
    // mega file.
    void remove_item_decays_its_ancestors()
    {
        QTemporaryDir tmp;
        QVERIFY(make_bank_set(tmp.path() + "/SET", "S"));
        QTreeWidget tree;
        QCOMPARE(list_helper::insert_known_dir(tree, tmp.path() + "/SET", true), outcome::ok);
        QTreeWidgetItem* bank_a = item_at(tree, {"SET", "BANK A"});
        QTreeWidgetItem* preset = item_at(tree, {"SET", "BANK A", "S005"});
        QVERIFY(preset);

        log_capture log;
        list_helper::remove_item(tree, preset);
        // Only log lines starting with "decay" are compared, and the expected lines show a decay
        // step for the removed preset and then one for BANK A.
        QCOMPARE(log.starting_with({"decay"}),
            QStringList({"decaying test S005", "decay", "decaying test BANK A", "decay"}));
        QCOMPARE(bank_a->childCount(), 63);
        // The bank with 63 presets keeps its path but becomes a presets list; its flags stay those
        // of a bank row.
        QCOMPARE(int(list_helper::get_type(*bank_a)), int(item_type::presets_list));
        QCOMPARE(list_helper::get_meta(*bank_a).filePath, tmp.path() + "/SET/BANK A");
        QCOMPARE(int(list_helper::get_type(*tree.topLevelItem(0))), int(item_type::mega_file));
        QCOMPARE(int(bank_a->flags()), 45);

        // Removing from a presets list or a mega file changes no kind.
        list_helper::remove_item(tree, bank_a->child(0));
        QCOMPARE(int(list_helper::get_type(*bank_a)), int(item_type::presets_list));
        QCOMPARE(int(list_helper::get_type(*tree.topLevelItem(0))), int(item_type::mega_file));

        // A bank out of a bank set makes the set a mega file.
        QTreeWidget other;
        // A second tree is loaded from the same folder so that a full set can be tested again.
        list_helper::insert_known_dir(other, tmp.path() + "/SET", true);
        list_helper::remove_item(other, item_at(other, {"SET", "BANK D"}));
        // With three banks left, the set is a mega file.
        QCOMPARE(int(list_helper::get_type(*other.topLevelItem(0))), int(item_type::mega_file));
        QCOMPARE(other.topLevelItem(0)->childCount(), 3);

        // Removing a top-level item removes it with everything under it.
        list_helper::remove_item(other, other.topLevelItem(0));
        QCOMPARE(other.topLevelItemCount(), 0);
    }

    void lookups()
    {
        QTemporaryDir tmp;
        const QString docs = tmp.path();
        QVERIFY(make_bank_set(docs + "/SET", "S"));
        // Two folders share the name "Sorvex Preset Manager", one at the top and one inside SET2,
        // for the text lookup used by insert.
        QVERIFY(make_presets_folder(docs + "/Sorvex Preset Manager", 2, 0, "P"));
        QVERIFY(make_presets_folder(docs + "/SET2/Sorvex Preset Manager", 2, 0, "Q"));
        QTreeWidget library;
        list_helper::insert_all_on_root(library, docs);

        const QString deep = docs + "/SET/BANK B/070.S070.sorvexpr";
        // find matches an item by its full path on disk, at any depth.
        QCOMPARE(list_helper::find(deep, library), item_at(library, {"SET", "BANK B", "S070"}));
        QCOMPARE(list_helper::find(docs + "/set", library), nullptr); // case counts
        QCOMPARE(list_helper::find(docs, library), nullptr); // no item for the folder itself

        QTreeWidgetItem* bank_b = item_at(library, {"SET", "BANK B"});
        // remove_by_path reports whether an item was removed. Unlike remove_item, it leaves the
        // bank's kind as bank at 63 presets.
        QVERIFY(list_helper::remove_by_path(library, deep));
        QCOMPARE(bank_b->childCount(), 63);
        QCOMPARE(list_helper::find(deep, library), nullptr);
        QCOMPARE(int(list_helper::get_type(*bank_b)), int(item_type::bank));
        QVERIFY(!list_helper::remove_by_path(library, deep));

        const QVector<row> before = snapshot(library);
        // insert finds its parent by shown text; when no item has that text, it adds nothing and
        // returns nullptr.
        QCOMPARE(list_helper::insert("NEW", docs + "/NEW", "No Such Item", library), nullptr);
        QCOMPARE(snapshot(library), before);

        // Appended under the first item of that text in pre-order: "SET2" sorts
        // before "Sorvex Preset Manager".
        QTreeWidgetItem* made
            = list_helper::insert("NEW", docs + "/NEW", "Sorvex Preset Manager", library);
        QVERIFY(made);
        QCOMPARE(made->parent(), item_at(library, {"SET2", "Sorvex Preset Manager"}));
        // The new item follows the two presets already in that folder, at index 2.
        QCOMPARE(made->parent()->indexOfChild(made), 2);
        QCOMPARE(made->text(0), QStringLiteral("NEW"));
        QCOMPARE(int(made->flags()), 37);
        // Not a bank set until the backup that fills it has completed.
        QVERIFY((list_helper::get_meta(*made)
            == list_helper::meta_data{item_type::mega_file, docs + "/NEW"}));
    }

    void colours_by_kind()
    {
        QTemporaryDir tmp;
        QVERIFY(make_bank_set(tmp.path() + "/SET", "S"));
        QTreeWidget tree;
        list_helper::insert_known_dir(tree, tmp.path() + "/SET", true);
        // One preset is hidden before the highlighting.
        item_at(tree, {"SET", "BANK C", "S130"})->setHidden(true);

        // Only bank items get the green text: the four banks, and neither the set nor its presets.
        list_helper::highlight_type(tree, item_type::bank, Qt::green);
        int green = 0;
        for (const row& r : snapshot(tree)) {
            // Each row is looked up by its path to reach the item and read its colour.
            QTreeWidgetItem* item = list_helper::find(r.path, tree);
            const bool is_green = item->foreground(0) == QBrush(Qt::green);
            QCOMPARE(is_green, r.type == item_type::bank);
            green += is_green;
        }
        QCOMPARE(green, 4);

        // bluen gives every item in the snapshot the same text colour, whatever its kind.
        list_helper::bluen(tree);
        for (const row& r : snapshot(tree))
            QCOMPARE(list_helper::find(r.path, tree)->foreground(0), QBrush(QColor(45, 204, 211)));
    }
};

// The moc output included after this line is needed because the Q_OBJECT class is declared in this
// .cpp file rather than in a header.
SORVEX_TEST_MAIN(test_tree_loading)
#include "test_tree_loading.moc"
