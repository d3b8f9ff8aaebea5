// What the window does when it starts: folders, first-start seeding, the
// working directory chosen from the drafts, and the library scan.
#include "full_disk.h"
#include "test_main.h"
#include "window_test_base.h"

#include "sorvex_gui/folder_replacement.h"
#include "sorvex_gui/lists/list_helper.h"
#include "sorvex_gui/preset_helper.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>

#include <functional>
#include <memory>
#include <optional>

using namespace app_fixture;
using lists::list_helper;
using workflow_fixture::access;

namespace {

QString drafts(const QString& name)
{
    return data_folder() + QStringLiteral("/drafts/") + name;
}

// The first preset item of the working directory.
QTreeWidgetItem* first_preset(QTreeWidget& tree)
{
    QTreeWidgetItem* set = tree.topLevelItem(0);
    if (!set || set->childCount() == 0 || set->child(0)->childCount() == 0)
        return nullptr;
    return set->child(0)->child(0);
}

QStringList top_level_texts(QTreeWidget& tree)
{
    QStringList texts;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        texts << tree.topLevelItem(i)->text(0);
    return texts;
}

// What a tree shows at the moment a button is first enabled.
class on_first_enabling : public QObject {
public:
    on_first_enabling(QWidget& button, std::function<QStringList()> look)
        : button_(button)
        , look_(std::move(look))
    {
        button.installEventFilter(this);
    }
    std::optional<QStringList> seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &button_ && event->type() == QEvent::EnabledChange && button_.isEnabled()
            && !seen)
            seen = look_();
        return false;
    }

private:
    QWidget& button_;
    std::function<QStringList()> look_;
};

} // namespace

// Each case makes the window once the folders are as a start finds them.
class test_startup : public window_test_base {
    Q_OBJECT

public:
    test_startup()
        : window_test_base(lifetime::made_by_each_case)
    {
    }

private slots:
    // Seeding copies 512 files; only the tests about it start from nothing.
    void init()
    {
        window_test_base::init();
        QDir(data_folder()).removeRecursively();
    }

    void working_directory_from_drafts_data()
    {
        QTest::addColumn<QString>("last"); // prefix of last_import_v2, "" for none, "broken"
        QTest::addColumn<QString>("previous"); // prefix of last_import_v2_old, "" for none
        QTest::addColumn<QString>("top_text");
        QTest::addColumn<QString>("loaded_from"); // "shipped" or a drafts folder
        QTest::addColumn<QString>("first_name"); // "shipped": the shipped set's first name

        QTest::newRow("no drafts") << ""
                                   << ""
                                   << "temporary"
                                   << "shipped"
                                   << "shipped";
        QTest::newRow("only the previous batch") << ""
                                                 << "OLD"
                                                 << "TEMPORARY"
                                                 << "last_import_v2_old"
                                                 << "OLD0";
        QTest::newRow("only the last batch") << "LAST"
                                             << ""
                                             << "TEMPORARY"
                                             << "last_import_v2_old"
                                             << "LAST0";
        QTest::newRow("both") << "LAST"
                              << "OLD"
                              << "TEMPORARY"
                              << "last_import_v2_old"
                              << "LAST0";
        QTest::newRow("last batch fails the bank set check") << "broken"
                                                             << "OLD"
                                                             << "TEMPORARY"
                                                             << "shipped"
                                                             << "shipped";
    }

    void working_directory_from_drafts()
    {
        QFETCH(QString, last);
        QFETCH(QString, previous);
        QFETCH(QString, top_text);
        QFETCH(QString, loaded_from);
        QFETCH(QString, first_name);

        if (last == QLatin1String("broken"))
            write_bank_set(drafts("last_import_v2"), "LAST", 3);
        else if (!last.isEmpty())
            write_bank_set(drafts("last_import_v2"), last.toStdString());
        if (!previous.isEmpty())
            write_bank_set(drafts("last_import_v2_old"), previous.toStdString());

        window = std::make_unique<sorvex_gui>();
        QTreeWidget& wd = *ui().list_wd;

        QCOMPARE(top_level_texts(wd), QStringList{top_text});
        const QString shipped_factory = shipped_resources() + QStringLiteral("/temporary");
        const QString folder
            = loaded_from == QLatin1String("shipped") ? shipped_factory : drafts(loaded_from);
        QCOMPARE(list_helper::get_meta(*wd.topLevelItem(0)).filePath, folder);

        QTreeWidgetItem* preset = first_preset(wd);
        QVERIFY(preset);
        const QString path = list_helper::get_meta(*preset).filePath;
        QVERIFY2(path.startsWith(folder + QLatin1Char('/')), qPrintable(path));
        if (first_name == QLatin1String("shipped"))
            first_name = QString::fromStdString(*preset_helper::fast_read(QFileInfo(path)));
        QCOMPARE(preset->text(0), first_name);
        QVERIFY(preset->flags() & Qt::ItemIsEditable);

        // A last batch is moved aside once, whether it loads or not.
        QVERIFY(!QFileInfo::exists(drafts("last_import_v2")));
        if (!last.isEmpty())
            QCOMPARE(files_below(drafts("last_import_v2_old")).size(),
                last == QLatin1String("broken") ? 192 : 256);
    }

    void first_start_creates_and_seeds_folders()
    {
        reset_user_folders();
        window = std::make_unique<sorvex_gui>();
        for (const char* sub : {"/datesaves", "/drafts"})
            QVERIFY2(QFileInfo(data_folder() + sub).isDir(), sub);

        for (const auto& [seeded, shipped] :
            {std::pair{"FACTORY", "temporary"}, std::pair{"INITIAL", "INITIAL"}}) {
            const QStringList copied = files_below(documents_folder() + '/' + seeded);
            QCOMPARE(copied.size(), 256);
            QCOMPARE(copied, files_below(shipped_resources() + '/' + shipped));
        }
        QVERIFY(!QFileInfo::exists(documents_folder() + QStringLiteral("/temporary")));
    }

    void existing_seeded_sets_are_left_alone()
    {
        // An emptied FACTORY stays empty; a deleted INITIAL comes back.
        reset_user_folders();
        QVERIFY(QDir().mkpath(documents_folder() + QStringLiteral("/FACTORY")));
        window = std::make_unique<sorvex_gui>();
        window.reset();
        QCOMPARE(files_below(documents_folder() + QStringLiteral("/FACTORY")), QStringList{});
        QCOMPARE(files_below(documents_folder() + QStringLiteral("/INITIAL")).size(), 256);
    }

    // The shipped factory set is copied into a folder of its own: a user's
    // folder named like the shipped one is neither merged nor renamed.
    void a_users_own_temporary_set_is_left_alone()
    {
        reset_user_folders();
        const QString users = documents_folder() + QStringLiteral("/temporary");
        write_bank_set(users, "USER", 1);
        const QStringList users_files = files_below(users);
        window = std::make_unique<sorvex_gui>();
        window.reset();
        QCOMPARE(files_below(users), users_files);
        QCOMPARE(files_below(documents_folder() + QStringLiteral("/FACTORY")),
            files_below(shipped_resources() + QStringLiteral("/temporary")));
    }

    // A first start that cannot copy the shipped sets (a full disk) says so,
    // leaves no half set under their names, and the next start copies them.
    void a_failed_seeding_is_reported_and_done_again()
    {
        reset_user_folders();
        {
            sorvex_test::modal_helper boxes;
            boxes.expect(sorvex_test::expect()
                             .title("ERROR")
                             .text("CANNOT COPY FACTORY AND INITIAL\nCANNOT WRITE "
                                 + QDir::toNativeSeparators(documents_folder())
                                 + "\nTHE NEXT START TRIES AGAIN")
                             .buttons({"OK"}));
            sorvex_test::full_disk disk(16);
            QVERIFY(disk.ok());
            window = std::make_unique<sorvex_gui>();
            disk.lift();
            SORVEX_VERIFY_MODALS(boxes);
            window.reset();
        }
        QCOMPARE(QDir(documents_folder())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{documents_lock_name()});

        sorvex_test::modal_helper no_boxes;
        window = std::make_unique<sorvex_gui>();
        QTest::qWait(50);
        window.reset();
        QVERIFY2(no_boxes.seen().isEmpty(), qPrintable(no_boxes.report()));
        for (const auto& [seeded, shipped] :
            {std::pair{"FACTORY", "temporary"}, std::pair{"INITIAL", "INITIAL"}})
            QCOMPARE(files_below(documents_folder() + '/' + seeded),
                files_below(shipped_resources() + '/' + shipped));
    }

    void what_a_crash_left_is_settled_data()
    {
        QTest::addColumn<QString>("folder"); // below the documents or the data folder
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("old_set"); // the replacement was over a set
        QTest::newRow("a save or an import over a set") << "documents"
                                                        << "MY SET" << true;
        QTest::newRow("a backup into a new folder") << "documents"
                                                    << "MY SET" << false;
        QTest::newRow("a save over a set with a long name")
            << "documents" << QString(250, QLatin1Char('L')) << true;
        QTest::newRow("a dated backup") << "datesaves"
                                        << "24_05_01_10_00" << false;
        QTest::newRow("the working directory's kept presets") << "drafts"
                                                              << "kept" << true;
    }

    // A crash between the two renames of a replacement, which leaves the old
    // set aside, the new one unfinished beside it and nothing at its name:
    // the start puts the old set back and leaves nothing hidden behind.
    void what_a_crash_left_is_settled()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(bool, old_set);
        reset_user_folders();
        const QString parent = folder == QLatin1String("documents")
            ? documents_folder()
            : data_folder() + QLatin1Char('/') + folder;
        const QString target = parent + QLatin1Char('/') + name;
        if (old_set)
            write_bank_set(target, "OLD", 1);
        const QStringList old_files = files_below(target);

        folder_replacement cut_short(target);
        QVERIFY(cut_short.begin(preset_helper::bank_folders()));
        QVERIFY(preset_helper::preset_to_text(make_preset(0, "HALF"), cut_short.scratch()));
        if (old_set)
            QVERIFY(QDir().rename(target, cut_short.aside()));

        window = std::make_unique<sorvex_gui>();
        QCOMPARE(files_below(target), old_files);
        QCOMPARE(QDir(parent)
                     .entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)
                     .filter(QRegularExpression(QStringLiteral("^\\."))),
            QStringList{});
    }

    void editor_controls_wait_for_the_library_scan()
    {
        reset_user_folders();
        window = std::make_unique<sorvex_gui>();
        Ui::sorvex& ui = this->ui();
        const QList<QPushButton*> controls = {
            ui.button_toggler, ui.button_send, ui.button_save, ui.button_browse, ui.button_backup};
        // The scan's result is applied from the event loop, never before the
        // constructor returns.
        for (QPushButton* button : controls)
            QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
        QVERIFY(!(first_preset(*ui.list_wd)->flags() & Qt::ItemIsEnabled));

        QTRY_VERIFY_WITH_TIMEOUT(ui.button_send->isEnabled(), 10000);
        for (QPushButton* button : controls)
            QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
        QVERIFY(first_preset(*ui.list_wd)->flags() & Qt::ItemIsEnabled);
        QCOMPARE(top_level_texts(*ui.list_pc), (QStringList{"FACTORY", "INITIAL"}));
        QCOMPARE(
            list_helper::get_type(*ui.list_pc->topLevelItem(0)), list_helper::item_type::folder);
    }

    // A backup that completes while the start-up scan still runs starts a
    // second rescan: the controls come back with the library that it read.
    void overlapping_rescans_end_with_the_latest()
    {
        reset_user_folders();
        window = std::make_unique<sorvex_gui>();
        Ui::sorvex& ui = this->ui();
        QVERIFY(QDir().mkpath(documents_folder() + "/LATER"));
        QFile later(documents_folder() + "/LATER/000.Pad.sorvexpr");
        QVERIFY(later.open(QIODevice::WriteOnly));
        later.close();
        on_first_enabling probe(*ui.button_send, [&] { return top_level_texts(*ui.list_pc); });
        access::start_rescan(*window);

        QTRY_VERIFY_WITH_TIMEOUT(ui.button_send->isEnabled(), 10000);
        const QStringList all{"FACTORY", "INITIAL", "LATER"};
        QCOMPARE(probe.seen.value_or(QStringList{"(never enabled)"}), all);
        QVERIFY(!access::is_any_work_running(*window));
        // Nothing older takes its place afterwards.
        QTest::qWait(100);
        QCOMPARE(top_level_texts(*ui.list_pc), all);
    }

    void title_caption_and_frame()
    {
        window = std::make_unique<sorvex_gui>();
        QCOMPARE(window->windowTitle(), QStringLiteral("SORVEX MANAGER V3"));
        QCOMPARE(ui().button_toggler->text(), QStringLiteral("UPDATE TO V3"));
        QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(window->windowFlags() & Qt::WindowCloseButtonHint);
        QCOMPARE(access::firmware(*window).size(), 3931146);
    }

    void closing_while_the_scan_runs()
    {
        // A large library keeps the worker busy while the window goes away;
        // the scan's result must not reach a destroyed window.
        for (int i = 0; i < 4; ++i)
            QVERIFY(sorvex_gui::cp_dir(shipped_resources() + QStringLiteral("/temporary"),
                documents_folder() + QStringLiteral("/many/") + QString::number(i)));
        int closed_during_scan = 0;
        for (int round = 0; round < 5; ++round) {
            window = std::make_unique<sorvex_gui>();
            closed_during_scan += access::worker_running(*window) ? 1 : 0;
            window.reset();
            QCoreApplication::processEvents();
        }
        // Some round must have closed the window with its worker still
        // scanning, or this proves nothing.
        QVERIFY(closed_during_scan > 0);
    }
};

SORVEX_TEST_MAIN(test_startup)
#include "test_startup.moc"
