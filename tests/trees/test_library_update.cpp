// The computer library must show what lies in the documents folder, in the
// same items and the same order however it was filled: at start-up, by a
// rescan, a slice at a time between events, or one entry at a time after a
// set was written.
#include "test_main.h"
#include "tree_fixture.h"

#include "sorvex_gui/lists/library_update.h"
#include "sorvex_gui/lists/list_helper.h"
#include "sorvex_gui/preset_dir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>

#include <memory>

#include <sys/stat.h>

using namespace tree_fixture;
using lists::list_helper;

namespace {

enum class fill_kind { at_once, in_worker, rescan, in_slices };

constexpr int draggable = 37; // Selectable, DragEnabled, Enabled

// A documents folder whose entries exercise every rule the library's order
// and items follow. Files and folders are listed together, hidden entries
// and symbolic links are left out, and names are ordered code unit by code
// unit (UTF-16), case-sensitively: blank < "+" < digits < upper case < "_" <
// lower case < "~" < accented letters < characters beyond the 16-bit range
// (surrogate pairs) < the fullwidth forms.
bool make_library(const QString& docs)
{
    // Files holding a preset, whatever their names say.
    const QStringList presets{" SPACE/000.A.sorvexpr", "000.Loose.sorvexpr", "1234.Lead.sorvexpr",
        "5.ABCD.sorvexpr", "alpha/ 7.Lead.sorvexpr", "alpha/+12.Lead.sorvexpr",
        "alpha/000000000001.x.sorvexpr", "alpha/005..sorvexpr", "alpha/005.Lead.SORVEXPR",
        "alpha/005.Lead.sorvexpr.bak", "alpha/005.sorvexpr", "alpha/017.My.Pad.sorvexpr",
        "alpha/9999999999.x.sorvexpr", "alpha/Lead.sorvexpr", "alpha/sorvexpr",
        "alpha/.000.Hidden.sorvexpr", "alpha/inner/063.In.sorvexpr", "~tilde/000.T.sorvexpr",
        QString::fromUtf8("\u00e9-accent/000.E.sorvexpr"),
        QString::fromUtf8("\U0001f3b9keys/000.K.sorvexpr"),
        QString::fromUtf8("\uff01full/000.F.sorvexpr"), ".hidden/000.H.sorvexpr"};
    for (const QString& file : presets) {
        const QString path = docs + '/' + file;
        if (!QDir().mkpath(QFileInfo(path).path()) || !write_preset_file(path, 1, "x"))
            return false;
    }
    return make_bank_set(docs + "/BANKS", "S") && make_presets_folder(docs + "/Zeta", 64, 64, "Z")
        && QDir().mkpath(docs + "/_under") && write_text_file(docs + "/_under/readme.txt")
        && QDir().mkpath(docs + "/alpha/sub") && QDir().mkpath(docs + "/empty")
        && write_text_file(docs + "/notes.txt")
        && QFile::link(docs + "/000.Loose.sorvexpr", docs + "/alpha/001.Link.sorvexpr")
        && QFile::link(docs + "/alpha", docs + "/link_to_alpha")
        && QFile::link(docs + "/nothing", docs + "/alpha/002.Dangling.sorvexpr")
        && ::mkfifo(QFile::encodeName(docs + "/alpha/003.Pipe.sorvexpr").constData(), 0600) == 0;
}

// The library that make_library() gives, item by item in pre-order.
QVector<row> expected_library(const QString& docs)
{
    QVector<row> rows;
    const auto add = [&](int depth, const QString& text, item_type type, const QString& path) {
        rows.append({depth, text, type, docs + path, draggable, false, false});
    };
    const auto presets
        = [&](int depth, const QString& folder, int first, int count, const QString& prefix) {
              for (int id = first; id < first + count; ++id) {
                  const QString text = preset_text(prefix, id);
                  add(depth, text, item_type::preset,
                      folder + '/' + QString::number(id).rightJustified(3, '0') + '.' + text
                          + ".sorvexpr");
              }
          };
    const auto list_of_one = [&](const QString& folder, const QString& file, const QString& text) {
        add(0, folder.mid(1), item_type::presets_list, folder);
        add(1, text, item_type::preset, folder + file);
    };

    list_of_one("/ SPACE", "/000.A.sorvexpr", "A");
    add(0, "Loose", item_type::preset, "/000.Loose.sorvexpr");
    // Names the program does not give its files show the name the preset
    // holds; every preset here holds "x".
    add(0, "x", item_type::preset, "/1234.Lead.sorvexpr");
    add(0, "x", item_type::preset, "/5.ABCD.sorvexpr");
    add(0, "BANKS", item_type::folder, "/BANKS");
    for (int bank = 0; bank < 4; ++bank) {
        const QString name = QStringLiteral("BANK ") + QChar('A' + bank);
        add(1, name, item_type::bank, "/BANKS/" + name);
        presets(2, "/BANKS/" + name, bank * 64, 64, "S");
    }
    add(0, "Zeta", item_type::bank, "/Zeta");
    presets(1, "/Zeta", 64, 64, "Z");
    // A folder holding nothing but a text file.
    add(0, "_under", item_type::mega_file, "/_under");
    // Presets beside a presets list make a mega file.
    add(0, "alpha", item_type::mega_file, "/alpha");
    add(1, "x", item_type::preset, "/alpha/ 7.Lead.sorvexpr");
    add(1, "x", item_type::preset, "/alpha/+12.Lead.sorvexpr");
    add(1, "x", item_type::preset, "/alpha/000000000001.x.sorvexpr");
    add(1, "", item_type::preset, "/alpha/005..sorvexpr");
    add(1, "x", item_type::preset, "/alpha/005.sorvexpr");
    add(1, "My.Pad", item_type::preset, "/alpha/017.My.Pad.sorvexpr");
    add(1, "inner", item_type::presets_list, "/alpha/inner");
    add(2, "In", item_type::preset, "/alpha/inner/063.In.sorvexpr");
    list_of_one("/~tilde", "/000.T.sorvexpr", "T");
    list_of_one(QString::fromUtf8("/\u00e9-accent"), "/000.E.sorvexpr", "E");
    list_of_one(QString::fromUtf8("/\U0001f3b9keys"), "/000.K.sorvexpr", "K");
    list_of_one(QString::fromUtf8("/\uff01full"), "/000.F.sorvexpr", "F");
    return rows;
}

// Writes `what` at `path`, in place of whatever was there: "a bank set", "a
// bank", "two presets", "a text file only", "an empty folder", "a preset
// file".
bool write_entry(const QString& path, const QString& what)
{
    QDir(path).removeRecursively();
    QFile::remove(path);
    if (what == "a bank set")
        return make_bank_set(path, "N");
    if (what == "a bank")
        return make_presets_folder(path, 64, 192, "D");
    if (what == "two presets")
        return make_presets_folder(path, 2, 7, "T");
    if (what == "a text file only")
        return QDir().mkpath(path) && write_text_file(path + "/readme.txt");
    if (what == "an empty folder")
        return QDir().mkpath(path);
    return what == "a preset file" && write_preset_file(path, 0, "x");
}

// A documents folder of three banks, which a fourth makes a bank set.
bool make_three_banks(const QString& docs)
{
    for (const char letter : {'A', 'B', 'C'}) {
        if (!make_presets_folder(docs + "/BANK " + letter, 64, 0, QString(letter)))
            return false;
    }
    return true;
}

// The tree, the root item's kind and path included.
QVector<row> with_root(QTreeWidget& tree)
{
    return snapshot(*tree.invisibleRootItem());
}

// Each entry's name, with a "/" after a folder's.
QStringList names(const preset_dir::listing& listed)
{
    QStringList out;
    for (const auto& entry : listed.entries)
        out << listed.name(entry).toString() + (entry.is_folder ? "/" : "");
    return out;
}

// Starts an update of `tree` from a scan of `path`; its done counts on `done`.
void start_update(QTreeWidget& tree, const QString& path, int& done)
{
    lists::library_update::start(tree,
        std::make_shared<const list_helper::path_scan>(list_helper::scan_path(path)),
        [&done] { ++done; });
}

// Updates `tree` from a scan of `path` between events; false when the tree
// changed before the event loop ran, or the update never ended.
bool update_in_slices(QTreeWidget& tree, const QString& path)
{
    const QVector<row> before = snapshot(tree);
    int done = 0;
    start_update(tree, path, done);
    if (done != 0 || snapshot(tree) != before || !lists::library_update::pending(tree))
        return false;
    return QTest::qWaitFor([&] { return done == 1; }) && !lists::library_update::pending(tree);
}

} // namespace

Q_DECLARE_METATYPE(fill_kind)

class test_library_update : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { list_helper helper; }

    // Each test gets the library afresh.
    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        docs = tmp->path() + "/Sorvex Preset Manager";
        QVERIFY(make_library(docs));
    }
    void cleanup() { tmp.reset(); }

    void items_and_order_data()
    {
        QTest::addColumn<fill_kind>("fill");
        QTest::newRow("filled at once") << fill_kind::at_once;
        QTest::newRow("scanned in a worker, made here") << fill_kind::in_worker;
        QTest::newRow("rescanned over other items") << fill_kind::rescan;
        QTest::newRow("rescanned in slices between events") << fill_kind::in_slices;
    }

    // Every item's text, kind, path and flags, and their order, as the rules
    // give them.
    void items_and_order()
    {
        QFETCH(fill_kind, fill);
        QTreeWidget library;
        switch (fill) {
        case fill_kind::at_once:
            list_helper::insert_all_on_root(library, docs);
            break;
        case fill_kind::in_worker: {
            list_helper::path_scan scan;
            std::unique_ptr<QThread> worker(
                QThread::create([&scan, folder = docs] { scan = list_helper::scan_path(folder); }));
            worker->start();
            QVERIFY(worker->wait(20000));
            list_helper::apply_on_root(library, scan);
            break;
        }
        case fill_kind::rescan:
            list_helper::insert_all_on_root(library, docs + "/BANKS");
            list_helper::update_path(library, docs);
            break;
        case fill_kind::in_slices:
            // The tree keeps its old items, untouched, until the new ones
            // are all made; the old ones are deleted afterwards.
            library.show();
            list_helper::insert_all_on_root(library, docs + "/BANKS");
            QVERIFY(update_in_slices(library, docs));
            QVERIFY(QTest::qWaitFor([&] { return !lists::library_update::busy(library); }));
            break;
        }
        const QVector<row> shown = snapshot(library);
        const QVector<row> expected = expected_library(docs);
        QVERIFY2(shown == expected,
            qPrintable("shown:\n" + describe(shown) + "\nexpected:\n" + describe(expected)));
    }

    // The library's own listing is the one QDir gives, folder by folder.
    void listings_agree()
    {
        QVERIFY(QDir().mkpath(docs + "/only a pipe"));
        QVERIFY(::mkfifo(QFile::encodeName(docs + "/only a pipe/000.P.sorvexpr").constData(), 0600)
            == 0);

        QStringList folders{docs, docs + "/empty", docs + "/only a pipe", docs + "/missing"};
        QDirIterator it(docs, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
            QDirIterator::Subdirectories);
        while (it.hasNext())
            folders << it.next();
        for (const QString& folder : folders) {
            const auto listed = preset_dir::list_folder(folder);
            const auto expected = preset_dir::list_folder_portably(folder);
            QCOMPARE(names(listed), names(expected));
            QCOMPARE(listed.has_visible_entries, expected.has_visible_entries);
        }
        QCOMPARE(names(preset_dir::list_folder(docs + "/alpha")),
            QStringList({" 7.Lead.sorvexpr", "+12.Lead.sorvexpr", "000000000001.x.sorvexpr",
                "005..sorvexpr", "005.Lead.SORVEXPR", "005.Lead.sorvexpr.bak", "005.sorvexpr",
                "017.My.Pad.sorvexpr", "9999999999.x.sorvexpr", "Lead.sorvexpr", "inner/",
                "sorvexpr", "sub/"}));
        QVERIFY(preset_dir::list_folder(docs + "/only a pipe").has_visible_entries);
        QVERIFY(!preset_dir::list_folder(docs + "/empty").has_visible_entries);
    }

    void a_later_update_replaces_a_pending_one_data()
    {
        QTest::addColumn<bool>("later_in_slices");
        QTest::newRow("a later update in slices") << true;
        QTest::newRow("a later update made at once") << false;
    }

    // Only the latest scan is shown; the caller of the one replaced gets its
    // controls back all the same.
    void a_later_update_replaces_a_pending_one()
    {
        QFETCH(bool, later_in_slices);
        QTreeWidget library;
        int first_done = 0;
        start_update(library, docs + "/BANKS", first_done);
        int later_done = 0;
        if (later_in_slices)
            start_update(library, docs, later_done);
        else
            list_helper::update_path(library, docs);
        QCOMPARE(first_done, 1);
        if (later_in_slices)
            QVERIFY(QTest::qWaitFor([&] { return later_done == 1; }));
        QCOMPARE(snapshot(library), expected_library(docs));
        QVERIFY(QTest::qWaitFor([&] { return !lists::library_update::busy(library); }));
        QCOMPARE(first_done, 1);
        QCOMPARE(snapshot(library), expected_library(docs));
    }

    // An item that holds the scanned path is replaced alone, as update_path()
    // replaces it; one that has left the tree meanwhile is not brought back.
    void an_item_that_holds_the_path()
    {
        QTreeWidget library;
        QTreeWidget at_once;
        list_helper::insert_all_on_root(library, docs);
        list_helper::insert_all_on_root(at_once, docs);

        QVERIFY(make_presets_folder(docs + "/Zeta", 1, 128, "Z"));
        list_helper::update_path(at_once, docs + "/Zeta");
        QVERIFY(update_in_slices(library, docs + "/Zeta"));
        QCOMPARE(snapshot(library), snapshot(at_once));
        QTreeWidgetItem* zeta = library.topLevelItem(library.topLevelItemCount() - 1);
        QCOMPARE(zeta->text(0), QStringLiteral("Zeta"));
        QCOMPARE(zeta->childCount(), 65);
        QCOMPARE(list_helper::get_type(*zeta), item_type::presets_list);

        int done = 0;
        start_update(library, docs + "/Zeta", done);
        QVERIFY(list_helper::remove_by_path(library, docs + "/Zeta"));
        const QVector<row> without_zeta = snapshot(library);
        QVERIFY(QTest::qWaitFor([&] { return done == 1; }));
        QCOMPARE(snapshot(library), without_zeta);
    }

    void one_entry_data()
    {
        QTest::addColumn<QString>("library"); // "every rule", "three banks"
        QTest::addColumn<QString>("name"); // the entry written
        QTest::addColumn<QString>("written"); // see write_entry()
        const auto row = [](const char* what, const QString& name, const QString& written,
                             const QString& library = QStringLiteral("every rule")) {
            QTest::newRow(what) << library << name << written;
        };
        row("a new set before every entry", "  FIRST", "a bank set");
        row("a new set in the middle", "MIDDLE", "a bank set");
        row("a new set after every entry", QString::fromUtf8("\uff5elast"), "a bank set");
        row("a set replaced", "BANKS", "a bank set");
        row("the first entry replaced", " SPACE", "a bank set");
        row("the last entry replaced", QString::fromUtf8("\uff01full"), "a bank set");
        row("a name beyond 16 bits replaced", QString::fromUtf8("\U0001f3b9keys"), "two presets");
        row("a folder of every kind replaced", "alpha", "a bank set");
        row("a bank replaced by two presets", "Zeta", "two presets");
        row("a name that differs by case only", "banks", "a bank set");
        row("an accented name without its accent", "e-accent", "a bank set");
        row("an accented name with the accent apart", QString::fromUtf8("e\u0301-accent"),
            "a bank set");
        row("an empty folder that gets a set", "empty", "a bank set");
        row("a folder that becomes empty", "_under", "an empty folder");
        row("a folder of a text file", "MIDDLE", "a text file only");
        row("a preset file", "000.New.sorvexpr", "a preset file");
        row("a fourth bank beside three", "BANK D", "a bank", "three banks");
    }

    // The tree after one entry was written and read again is the tree that
    // a scan of the whole folder gives, to the kind of the folder itself.
    void one_entry()
    {
        QFETCH(QString, library);
        QFETCH(QString, name);
        QFETCH(QString, written);
        const QString folder = tmp->path() + "/three banks";
        const QString shown_folder = library == "three banks" ? folder : docs;
        if (library == "three banks")
            QVERIFY(make_three_banks(folder));
        QTreeWidget tree;
        list_helper::insert_all_on_root(tree, shown_folder);

        QVERIFY(write_entry(shown_folder + '/' + name, written));
        QVERIFY(list_helper::apply_entry(tree, list_helper::scan_entry_of(shown_folder, name)));

        QTreeWidget rescanned;
        list_helper::insert_all_on_root(rescanned, shown_folder);
        const QVector<row> shown = with_root(tree);
        const QVector<row> expected = with_root(rescanned);
        QVERIFY2(shown == expected,
            qPrintable("shown:\n" + describe(shown) + "\nexpected:\n" + describe(expected)));
    }

    void whole_folder_needed_data()
    {
        QTest::addColumn<QString>("name"); // the entry read again
        // What happened, beside a bank set written at `name`:
        QTest::addColumn<QString>("change");
        QTest::newRow("another entry gone behind the tree's back") << "MIDDLE"
                                                                   << "Zeta gone";
        QTest::newRow("a set added behind the tree's back") << "MIDDLE"
                                                            << "a set added";
        QTest::newRow("a preset file added behind the tree's back") << "MIDDLE"
                                                                    << "a preset file added";
        QTest::newRow("a file put into an empty folder") << "MIDDLE"
                                                         << "empty filled";
        QTest::newRow("the last entry gone") << "MIDDLE"
                                             << "last gone";
        QTest::newRow("the entry gone, no set written") << "BANKS"
                                                        << "entry gone";
        QTest::newRow("the entry renamed by case, as a disk that ignores case replaces it")
            << "banks"
            << "BANKS renamed";
        QTest::newRow("the entry hidden") << ".MIDDLE"
                                          << "";
        QTest::newRow("the entry never written") << "MIDDLE"
                                                 << "no set written";
        QTest::newRow("the entry a link") << "MIDDLE"
                                          << "a link written";
        QTest::newRow("a tree that shows another folder") << "MIDDLE"
                                                          << "the tree shows BANKS";
        QTest::newRow("an update still making items") << "MIDDLE"
                                                      << "an update pending";
    }

    // Where the tree no longer shows what the folder holds beside the entry,
    // or cannot tell, nothing changes: the whole folder must be scanned.
    void whole_folder_needed()
    {
        QFETCH(QString, name);
        QFETCH(QString, change);
        QTreeWidget tree;
        list_helper::insert_all_on_root(
            tree, change == "the tree shows BANKS" ? docs + "/BANKS" : docs);
        const QString path = docs + '/' + name;
        if (change == "entry gone")
            QVERIFY(QDir(path).removeRecursively());
        else if (change == "BANKS renamed")
            QVERIFY(QDir().rename(docs + "/BANKS", path));
        else if (change == "a link written")
            QVERIFY(QFile::link(docs + "/BANKS", path));
        else if (change != "no set written")
            QVERIFY(make_bank_set(path, "N"));
        if (change == "Zeta gone")
            QVERIFY(QDir(docs + "/Zeta").removeRecursively());
        if (change == "a set added")
            QVERIFY(make_bank_set(docs + "/ADDED", "A"));
        if (change == "a preset file added")
            QVERIFY(write_preset_file(docs + "/001.Added.sorvexpr", 1, "x"));
        if (change == "empty filled")
            QVERIFY(write_text_file(docs + "/empty/readme.txt"));
        if (change == "last gone")
            QVERIFY(QDir(docs + QString::fromUtf8("/\uff01full")).removeRecursively());
        int done = 0;
        if (change == "an update pending")
            start_update(tree, docs, done);
        const QVector<row> before = with_root(tree);

        QVERIFY(!list_helper::apply_entry(tree, list_helper::scan_entry_of(docs, name)));
        QCOMPARE(with_root(tree), before);
        QCOMPARE(done, 0);
    }

    // Closing the window drops an update with its tree, before it has shown
    // anything: its caller is gone too.
    void an_update_dies_with_its_tree()
    {
        auto library = std::make_unique<QTreeWidget>();
        list_helper::insert_all_on_root(*library, docs + "/BANKS");
        int done = 0;
        start_update(*library, docs, done);
        library.reset();
        QTest::qWait(50);
        QCOMPARE(done, 0);
    }

private:
    std::unique_ptr<QTemporaryDir> tmp;
    QString docs;
};

SORVEX_TEST_MAIN(test_library_update)
#include "test_library_update.moc"
