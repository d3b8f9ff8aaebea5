// The computer library must show what lies in the documents folder, in the
// same items and the same order however it was filled: at start-up, by a
// rescan, or a slice at a time between events.
#include "test_main.h"
#include "tree_fixture.h"

#include "sorvex_gui/lists/list_helper.h"

#include <QDir>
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

enum class fill_kind { at_once, in_worker, rescan };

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
        rows.append({depth, text, type, docs + path, draggable, false});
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
    // The name lies at fixed positions: after four characters, before nine.
    add(0, ".Lead", item_type::preset, "/1234.Lead.sorvexpr");
    add(0, "CD", item_type::preset, "/5.ABCD.sorvexpr");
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
    add(1, "ead", item_type::preset, "/alpha/ 7.Lead.sorvexpr");
    add(1, "Lead", item_type::preset, "/alpha/+12.Lead.sorvexpr");
    add(1, "00000001.x", item_type::preset, "/alpha/000000000001.x.sorvexpr");
    add(1, "", item_type::preset, "/alpha/005..sorvexpr");
    add(1, "", item_type::preset, "/alpha/005.sorvexpr");
    add(1, "My.Pad", item_type::preset, "/alpha/017.My.Pad.sorvexpr");
    add(1, "inner", item_type::presets_list, "/alpha/inner");
    add(2, "In", item_type::preset, "/alpha/inner/063.In.sorvexpr");
    list_of_one("/~tilde", "/000.T.sorvexpr", "T");
    list_of_one(QString::fromUtf8("/\u00e9-accent"), "/000.E.sorvexpr", "E");
    list_of_one(QString::fromUtf8("/\U0001f3b9keys"), "/000.K.sorvexpr", "K");
    list_of_one(QString::fromUtf8("/\uff01full"), "/000.F.sorvexpr", "F");
    return rows;
}

} // namespace

Q_DECLARE_METATYPE(fill_kind)

class test_library_update : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { list_helper helper; }

    void items_and_order_data()
    {
        QTest::addColumn<fill_kind>("fill");
        QTest::newRow("filled at once") << fill_kind::at_once;
        QTest::newRow("scanned in a worker, made here") << fill_kind::in_worker;
        QTest::newRow("rescanned over other items") << fill_kind::rescan;
    }

    // Every item's text, kind, path and flags, and their order, as the rules
    // give them.
    void items_and_order()
    {
        QFETCH(fill_kind, fill);
        QTemporaryDir tmp;
        const QString docs = tmp.path() + "/Sorvex Preset Manager";
        QVERIFY(make_library(docs));

        QTreeWidget library;
        switch (fill) {
        case fill_kind::at_once:
            list_helper::insert_all_on_root(library, docs);
            break;
        case fill_kind::in_worker: {
            list_helper::path_scan scan;
            std::unique_ptr<QThread> worker(
                QThread::create([&scan, docs] { scan = list_helper::scan_path(docs); }));
            worker->start();
            QVERIFY(worker->wait(20000));
            list_helper::apply_on_root(library, scan);
            break;
        }
        case fill_kind::rescan:
            list_helper::insert_all_on_root(library, docs + "/BANKS");
            list_helper::update_path(library, docs);
            break;
        }
        const QVector<row> shown = snapshot(library);
        const QVector<row> expected = expected_library(docs);
        QVERIFY2(shown == expected,
            qPrintable("shown:\n" + describe(shown) + "\nexpected:\n" + describe(expected)));
    }
};

SORVEX_TEST_MAIN(test_library_update)
#include "test_library_update.moc"
