// The window's reactions that are not transfers, through the real window:
// the page toggle and which page's listeners answer the instrument, the
// updater page's hover help, the trees' clicks, and deleting library entries
// with a key or a right click.
#include "set_fixture.h"
#include "test_main.h"
#include "window_test_base.h"

#include "sorvex_gui/folder_replacement.h"

#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QStackedWidget>

using namespace workflow_fixture;
using sorvex_emulator::command;
using sorvex_emulator::reply;
using sorvex_test::expect;
using sorvex_test::modal_helper;
using transfer = transfer_session::transfer;
using wait = transfer_session::wait;

namespace {

enum class trigger { delete_key, backspace_key, right_click };
enum class situation {
    visible,
    scrolled_out,
    name_edited,
    backup_running,
    read_only,
    library_read_only
};

QString documents(const QString& name)
{
    return app_fixture::documents_folder() + QLatin1Char('/') + name;
}

QTreeWidgetItem* top_level(QTreeWidget& tree, const QString& text)
{
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        if (tree.topLevelItem(i)->text(0) == text)
            return tree.topLevelItem(i);
    }
    return nullptr;
}

QTreeWidgetItem* first_preset(QTreeWidget& tree)
{
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        if (lists::list_helper::get_type(**it) == lists::list_helper::item_type::preset)
            return *it;
    }
    return nullptr;
}

// A small folder of presets, as the library would show a user's set.
void write_presets(const QString& folder, const std::string& name)
{
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/BANK A")));
    for (std::uint32_t slot : {0u, 1u})
        QVERIFY(preset_helper::preset_to_text(app_fixture::make_preset(slot, name), folder));
}

QLineEdit* name_editor(QTreeWidget& tree)
{
    for (QLineEdit* edit : tree.findChildren<QLineEdit*>()) {
        if (edit->accessibleName() == QLatin1String("wd_line_edit") && edit->isVisible())
            return edit;
    }
    return nullptr;
}

QString pair_of(sorvex_gui& w)
{
    Ui::sorvex& ui = access::ui(w);
    return ui.passive_info_title->text() + QLatin1Char('|') + ui.passive_info_main->text();
}

} // namespace

Q_DECLARE_METATYPE(trigger)
Q_DECLARE_METATYPE(situation)
Q_DECLARE_METATYPE(transfer_session::transfer)
Q_DECLARE_METATYPE(command)

class test_window_events : public window_test_base {
    Q_OBJECT

    // Each backup goes into a new folder: the last one would be asked about.
    int backups = 0;

    // Sends bytes as the instrument and returns once the window has read
    // them and had the chance to act.
    bool feed(const QByteArray& bytes)
    {
        const std::uint64_t before = access::reader(*window).reads();
        device->send(bytes);
        const bool read = sorvex_emulator::pump_until(
            [&] { return access::reader(*window).reads() > before; }, 5s);
        QTest::qWait(20);
        return read;
    }

    // An editor-page backup asked for slot 0, which the instrument leaves
    // unanswered for now.
    bool start_backup(const QString& folder)
    {
        device->script_slot(0, reply::silence());
        modal_helper boxes;
        boxes.expect(expect().kind("backup_dialog").answer(name_backup(folder)));
        ui().button_backup->click();
        if (!boxes.wait()) {
            qWarning().noquote() << boxes.report();
            return false;
        }
        return device->wait_for_messages(1, 5s)
            && ui().button_backup->text() == QLatin1String("CANCEL");
    }

    // The library's set DOOMED, or its first preset, read from disk and
    // selected as the user selects what to delete; null when not shown.
    QTreeWidgetItem* select_doomed(bool a_preset)
    {
        access::rescan_library(*window);
        QTreeWidget& library = *ui().list_pc;
        QTreeWidgetItem* item = top_level(library, QStringLiteral("DOOMED"));
        if (item && a_preset)
            item = item->child(0)->child(0);
        if (item)
            library.setCurrentItem(item);
        return item;
    }

    void end_backup_by_its_time_out()
    {
        modal_helper boxes;
        boxes.expect(expect().title("").text(
            QStringLiteral("ERROR BACKUP FAILED\nNO ANSWER FROM ") + device->port_name()));
        QVERIFY(fire(timer(*window, "wait_to_backup")));
        SORVEX_VERIFY_MODALS(boxes);
    }

public:
    test_window_events()
        : window_test_base(lifetime::shared)
    {
    }

private slots:
    void initTestCase()
    {
        window_test_base::initTestCase();
        qRegisterMetaType<trigger>();
        qRegisterMetaType<situation>();
    }

    // The window is shown and active: keys and clicks reach it.
    void init()
    {
        window_test_base::init();
        if (QTest::currentTestFailed())
            return;
        window->show();
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    // Two presses: the updater page with its caption, then the editor page
    // again.
    void the_toggler_switches_pages()
    {
        Ui::sorvex& u = ui();
        QCOMPARE(u.pages->currentWidget(), u.page_list);
        QCOMPARE(u.pages_up->currentWidget(), u.page_up_editor);

        u.button_toggler->click();
        QCOMPARE(u.pages->currentWidget(), u.page_button);
        QCOMPARE(u.pages_up->currentWidget(), u.page_up_updater);
        QCOMPARE(u.button_toggler->text(), QStringLiteral("BACK"));
        QCOMPARE(u.button_toggler->styleSheet(), QStringLiteral("Font:12pt"));

        u.button_toggler->click();
        QCOMPARE(u.pages->currentWidget(), u.page_list);
        QCOMPARE(u.pages_up->currentWidget(), u.page_up_editor);
        QCOMPARE(u.button_toggler->text(), QStringLiteral("UPDATE TO V3"));
        QCOMPARE(u.button_toggler->styleSheet(), QStringLiteral("Font:10pt"));
    }

    void a_cancelled_backup_ends_on_either_page_data()
    {
        QTest::addColumn<bool>("refusal");
        QTest::addColumn<QString>("folder");
        QTest::newRow("the preset asked for") << false << "PAGES 1";
        QTest::newRow("a refusal") << true << "PAGES 2";
    }

    // A cancelled editor-page backup still waits for its answer, and CANCEL
    // gave the toggler back. Shown the updater page, the window still hears
    // that answer (or a refusal) as the cancelled backup's: it ends the
    // backup as it would on the editor page, nothing is filed, and the port
    // closes.
    void a_cancelled_backup_ends_on_either_page()
    {
        QFETCH(bool, refusal);
        QFETCH(QString, folder);
        const QByteArray answer = refusal ? answer_of(command::preset_export_request_nacked)
                                          : emulator::export_message(device->slot_bytes(0));
        QVERIFY(start_backup(folder));
        ui().button_backup->click();
        QVERIFY(ui().button_toggler->isEnabled());

        ui().button_toggler->click();
        modal_helper boxes;
        if (refusal)
            boxes.expect(expect().title("CONNECTION ERROR").text("SOMETHING WENT WRONG..."));
        QVERIFY(feed(answer));
        SORVEX_VERIFY_MODALS(boxes);
        QVERIFY(!access::port(*window).isOpen());
        QCOMPARE(access::session(*window).running(), transfer::none);
        QCOMPARE(
            ui().active_info_text->text(), refusal ? QString() : QStringLiteral("BACKUP CANCELED"));
        QCOMPARE(app_fixture::files_below(documents(folder)), QStringList{});
        ui().button_toggler->click();
    }

    void the_updater_answers_are_not_the_editor_pages_data()
    {
        QTest::addColumn<transfer>("running");
        QTest::addColumn<command>("answer");
        QTest::newRow("a preset") << transfer::dated_backup << command::preset_export;
        QTest::newRow("a refusal")
            << transfer::dated_backup << command::preset_export_request_nacked;
        QTest::newRow("an import taken") << transfer::restore << command::preset_import_succeeded;
        QTest::newRow("an import refused") << transfer::restore << command::preset_import_failed;
    }

    // The other way round: an answer that the updater page's workflow
    // awaits never ends, advances or fails anything on the editor page.
    void the_updater_answers_are_not_the_editor_pages()
    {
        QFETCH(transfer, running);
        QFETCH(command, answer);
        const QString port = device->port_name();
        QVERIFY(access::bind_port(*window, {port, port, QStringLiteral("Zentorix")}));
        // As the updater page's workflow does once its first request is out.
        transfer_session& session = access::session(*window);
        session.begin(running);
        if (running == transfer::dated_backup)
            session.asked_export(0, access::reader(*window).reads());
        else
            session.sent_preset(access::reader(*window).reads());
        const wait awaited = session.waits_for();

        modal_helper nothing_asked;
        QVERIFY(
            feed(answer == command::preset_export ? emulator::export_message(device->slot_bytes(0))
                                                  : answer_of(answer)));
        SORVEX_VERIFY_MODALS(nothing_asked);
        QCOMPARE(session.running(), running);
        QCOMPARE(session.waits_for(), awaited);
        QVERIFY(access::port(*window).isOpen());
        QCOMPARE(access::current_preset_id(*window), std::uint16_t(0));
        QVERIFY(!timer(*window, "wait_to_send")->isActive());
        QVERIFY(!timer(*window, "wait_to_backup")->isActive());
        access::disconnect_action(*window);
    }

    void hover_help_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text_begins");
        const QString span
            = QStringLiteral(R"(<html><head/><body><p> <span style=" font-size:10pt;">)");
        const auto title = [](const char* word) {
            return QStringLiteral(R"(<p><span style=" font-size:16pt; ">%1</span></p>)")
                .arg(QLatin1String(word));
        };
        QTest::newRow("backup") << "button_backup2" << title("BACKUP")
                                << span + "THIS WILL STORE SORVEX'S</p>";
        QTest::newRow("update") << "button_firmware" << title("UPDATE")
                                << span + "THIS WILL UPDATE SORVEX</p>";
        QTest::newRow("restore") << "button_send2" << title("RESTORE")
                                 << span + "AFTER A SUCCESSFULL BACKUP</p>";
    }

    // The pointer over an updater button shows its help in the passive box;
    // leaving it brings back the user guide. The active box, running an
    // action, is not touched.
    void hover_help()
    {
        QFETCH(QString, button);
        QFETCH(QString, title);
        QFETCH(QString, text_begins);
        ui().button_toggler->click();
        const QString guide = pair_of(*window);
        QVERIFY(guide.contains(QLatin1String(">USER GUIDE<")));
        access::active_box(*window).take_important_action(QStringLiteral("BUSY"), false);
        const QString active = ui().active_info_text->text();
        QCOMPARE(active, QStringLiteral("BUSY"));
        auto* target = window->findChild<QPushButton*>(button);
        QVERIFY(target);

        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(target, &enter);
        QCOMPARE(ui().passive_info_title->text(), title);
        QVERIFY2(ui().passive_info_main->text().startsWith(text_begins),
            qPrintable(ui().passive_info_main->text()));
        QCOMPARE(ui().active_info_text->text(), active);

        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(target, &leave);
        QCOMPARE(pair_of(*window), guide);
        QCOMPARE(ui().active_info_text->text(), active);
        access::active_box(*window).finish(info_box::state::action);
    }

    void clicking_a_tree_data()
    {
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<bool>("ends_name_edit");
        QTest::newRow("device list") << "list_sorvex" << true;
        QTest::newRow("computer library") << "list_pc" << true;
        QTest::newRow("working directory") << "list_wd" << false;
    }

    // A click in one tree clears the other two trees' selections; in the
    // device list or the library it also ends a name being edited in the
    // working directory. The clicked tree takes the focus from then on.
    void clicking_a_tree()
    {
        QFETCH(QString, clicked);
        QFETCH(bool, ends_name_edit);
        const QList<QTreeWidget*> trees = {ui().list_sorvex, ui().list_pc, ui().list_wd};
        for (QTreeWidget* tree : trees)
            tree->topLevelItem(0)->setSelected(true);
        QTreeWidgetItem* preset = first_preset(*ui().list_wd);
        const QString name = preset->text(0);
        ui().list_wd->expandAll();
        ui().list_wd->editItem(preset);
        QVERIFY(ui().list_wd->is_editing());
        QLineEdit* editor = name_editor(*ui().list_wd);
        QVERIFY(editor);
        editor->setFocus();
        QTRY_VERIFY(editor->hasFocus());

        auto* tree = window->findChild<QTreeWidget*>(clicked);
        emit tree->itemClicked(tree->topLevelItem(0), 0);

        for (QTreeWidget* other : trees)
            QCOMPARE(other->topLevelItem(0)->isSelected(), other == tree);
        QCOMPARE(!ui().list_wd->is_editing(), ends_name_edit);
        QCOMPARE(tree->focusPolicy(), Qt::StrongFocus);
        if (ui().list_wd->is_editing())
            QTest::keyClick(name_editor(*ui().list_wd), Qt::Key_Escape);
        QCOMPARE(preset->text(0), name);
        ui().list_wd->collapseAll();
        for (QTreeWidget* t : trees)
            t->clearSelection();
    }

    void a_click_opens_and_closes_a_row_data()
    {
        QTest::addColumn<QString>("tree");
        QTest::newRow("device list") << "list_sorvex";
        QTest::newRow("computer library") << "list_pc";
        QTest::newRow("working directory") << "list_wd";
    }

    void a_click_opens_and_closes_a_row()
    {
        QFETCH(QString, tree);
        auto* view = window->findChild<QTreeWidget*>(tree);
        QTreeWidgetItem* row = view->topLevelItem(0);
        QVERIFY(row->childCount() > 0);
        const QModelIndex index = view->model()->index(0, 0);
        QVERIFY(!view->isExpanded(index));
        emit view->clicked(index);
        QVERIFY(view->isExpanded(index));
        emit view->clicked(index);
        QVERIFY(!view->isExpanded(index));
    }

    // The device list's two logging slots are reached by its signals.
    void device_list_logs()
    {
        QTreeWidget& list = *ui().list_sorvex;
        QTreeWidgetItem* set = list.topLevelItem(0);
        QTreeWidgetItem* bank = set->child(0);
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression(QStringLiteral("^Item Entered .* Column is 0$")));
        emit list.itemEntered(set, 0);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Current \".+\"$")));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Prev \".+\"$")));
        emit list.currentItemChanged(bank, set);
    }

    void deleting_a_library_entry_data()
    {
        QTest::addColumn<trigger>("how");
        QTest::addColumn<situation>("when");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("asks");
        const std::pair<trigger, const char*> triggers[] = {
            {trigger::delete_key, "Delete"},
            {trigger::backspace_key, "Backspace"},
            {trigger::right_click, "right click"},
        };
        const std::pair<situation, const char*> situations[] = {
            {situation::visible, "visible"},
            {situation::scrolled_out, "scrolled out of view"},
            {situation::name_edited, "a name being edited"},
            {situation::backup_running, "a backup running"},
            {situation::read_only, "its bank folder read-only"},
            {situation::library_read_only, "the library's folder read-only"},
        };
        for (const auto& [how, how_name] : triggers) {
            for (const auto& [when, when_name] : situations) {
                // What the disk refuses is the same to every trigger.
                const bool refused
                    = when == situation::read_only || when == situation::library_read_only;
                if (refused && how != trigger::right_click)
                    continue;
                // A key deletes only what is in view while no name is being
                // edited; a right click asks for the selected entry wherever
                // it is. Neither while a backup runs.
                const bool asks = when != situation::backup_running
                    && (how == trigger::right_click || when == situation::visible);
                if (!asks) {
                    QTest::addRow("%s, %s", how_name, when_name) << how << when << false << asks;
                    continue;
                }
                for (const bool ok : {true, false})
                    QTest::addRow("%s, %s, %s", how_name, when_name, ok ? "OK" : "NO")
                        << how << when << ok << asks;
            }
        }
    }

    void deleting_a_library_entry()
    {
        QFETCH(trigger, how);
        QFETCH(situation, when);
        QFETCH(bool, ok);
        QFETCH(bool, asks);
        const QString doomed = documents(QStringLiteral("DOOMED"));
        write_presets(doomed, "DOOM");
        access::rescan_library(*window);
        QTreeWidget& library = *ui().list_pc;
        QTreeWidgetItem* item = top_level(library, QStringLiteral("DOOMED"));
        QVERIFY(item);
        library.setCurrentItem(item);

        QWidget* key_target = &library;
        switch (when) {
        case situation::visible:
            library.scrollToItem(item);
            break;
        case situation::scrolled_out:
            library.expandAll();
            library.scrollToBottom();
            QVERIFY(!library.visualItemRect(item).intersects(library.viewport()->rect()));
            break;
        case situation::name_edited:
            ui().list_wd->expandAll();
            ui().list_wd->editItem(first_preset(*ui().list_wd));
            QVERIFY(ui().list_wd->is_editing());
            key_target = name_editor(*ui().list_wd);
            QVERIFY(key_target);
            break;
        case situation::backup_running:
            QVERIFY(start_backup(QStringLiteral("RUNNING %1").arg(++backups)));
            break;
        case situation::read_only:
        case situation::library_read_only:
            library.scrollToItem(item);
            break;
        }
        QCOMPARE(library.selectedItems().value(0), item);
        // Its presets cannot be removed, nor the folder that holds them; or
        // they could, but not the set's folder: nothing is removed then
        // either, not even its presets.
        QFile locked(when == situation::library_read_only ? app_fixture::documents_folder()
                                                          : doomed + QStringLiteral("/BANK A"));
        const QFileDevice::Permissions mode = locked.permissions();
        const auto writable = qScopeGuard([&] { locked.setPermissions(mode); });
        std::unique_ptr<set_fixture::permission_bits_hold> as_a_user;
        const bool refused = when == situation::read_only || when == situation::library_read_only;
        if (refused) {
            as_a_user = std::make_unique<set_fixture::permission_bits_hold>();
            QVERIFY(as_a_user->ok());
            QVERIFY(locked.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        }

        {
            modal_helper boxes;
            if (asks)
                boxes.expect(expect()
                                 .title("")
                                 .text("ARE YOU SURE YOU WANT TO DELETE\nDOOMED")
                                 .buttons({"OK", "NO"})
                                 .answer(ok ? modal_answer::ok() : modal_answer::no()));
            if (asks && ok && refused)
                boxes.expect(expect().title("ERROR").text("DELETE FAILED\nCANNOT REMOVE "
                    + QDir::toNativeSeparators(doomed)
                    + "\nPERMISSION DENIED\nNOTHING WAS REMOVED"));
            switch (how) {
            case trigger::delete_key:
                QTest::keyClick(key_target, Qt::Key_Delete);
                break;
            case trigger::backspace_key:
                QTest::keyClick(key_target, Qt::Key_Backspace);
                break;
            case trigger::right_click:
                QTest::mouseRelease(library.viewport(), Qt::RightButton, {}, QPoint(5, 5));
                break;
            }
            SORVEX_VERIFY_MODALS(boxes);
        }

        as_a_user.reset();
        locked.setPermissions(mode);
        const bool removed = asks && ok && !refused;
        QCOMPARE(QFileInfo::exists(doomed), !removed);
        QCOMPARE(app_fixture::files_below(doomed).size(), removed ? 0 : 2);
        QCOMPARE(top_level(library, QStringLiteral("DOOMED")) != nullptr, !removed);
        for (const char* set : {"FACTORY", "INITIAL"}) {
            QCOMPARE(app_fixture::files_below(documents(QLatin1String(set))).size(), 256);
            QVERIFY(top_level(library, QLatin1String(set)));
        }

        if (when == situation::backup_running)
            end_backup_by_its_time_out();
        // A question box takes the focus, which ends the edit; otherwise it
        // is still open.
        if (QLineEdit* editor = name_editor(*ui().list_wd))
            QTest::keyClick(editor, Qt::Key_Escape);
        QVERIFY(!ui().list_wd->is_editing());
        ui().list_wd->collapseAll();
        library.collapseAll();
        QDir(doomed).removeRecursively();
    }

    void a_delete_agreed_to_while_the_library_changes_data()
    {
        QTest::addColumn<QString>("meanwhile"); // "rescan", "gone" or "scan started"
        QTest::addColumn<bool>("a_preset"); // the entry is a preset of the set
        QTest::addColumn<QString>("why"); // the extra lines of "NOTHING WAS DELETED", or ""
        QTest::addColumn<bool>("left"); // the entry is still on disk afterwards
        const QString gone = "<path>\nIS NO LONGER IN THE LIBRARY";
        QTest::newRow("the library rebuilt") << "rescan" << false << "" << false;
        QTest::newRow("the library rebuilt, a preset") << "rescan" << true << "" << false;
        QTest::newRow("the entry gone") << "gone" << false << gone << false;
        QTest::newRow("the preset gone") << "gone" << true << gone << false;
        QTest::newRow("a scan running")
            << "scan started" << false << "WORK IN PROGRESS\nTRY AGAIN ONCE IT HAS ENDED" << true;
    }

    // The question's event loop lets the library be rebuilt under it (a
    // cancelled backup's late answer rescans it): OK deletes the entry the
    // user agreed to delete if the library still shows it, or says why not.
    void a_delete_agreed_to_while_the_library_changes()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, a_preset);
        QFETCH(QString, why);
        QFETCH(bool, left);
        const QString doomed = documents(QStringLiteral("DOOMED"));
        write_presets(doomed, "DOOM");
        QTreeWidget& library = *ui().list_pc;
        QTreeWidgetItem* item = select_doomed(a_preset);
        QVERIFY(item);
        const QString path = lists::list_helper::get_meta(*item).filePath;
        const QString name = item->text(0);

        modal_helper boxes;
        boxes.expect(
            expect()
                .text("ARE YOU SURE YOU WANT TO DELETE\n" + name)
                .answer(modal_answer::call([&](QWidget* question) {
                    if (meanwhile == "gone")
                        QVERIFY(a_preset ? QFile::remove(path) : QDir(doomed).removeRecursively());
                    if (meanwhile == "scan started")
                        access::start_rescan(*window);
                    else
                        access::rescan_library(*window);
                    qobject_cast<QMessageBox*>(question)->button(QMessageBox::Ok)->click();
                })));
        if (!why.isEmpty())
            boxes.expect(expect().title("").text("NOTHING WAS DELETED\n"
                + QString(why).replace("<path>", QDir::toNativeSeparators(path))));
        QTest::mouseRelease(library.viewport(), Qt::RightButton, {}, QPoint(5, 5));
        SORVEX_VERIFY_MODALS(boxes);
        QTRY_COMPARE(idle_problems(*window), QString());

        QCOMPARE(QFileInfo::exists(path), left);
        QCOMPARE(lists::list_helper::find(path, library) != nullptr, left);
        // Nothing else went with it.
        if (a_preset)
            QCOMPARE(app_fixture::files_below(doomed).size(), 1);
        for (const char* set : {"FACTORY", "INITIAL"})
            QCOMPARE(app_fixture::files_below(documents(QLatin1String(set))).size(), 256);
        QDir(doomed).removeRecursively();
        access::rescan_library(*window);
    }

    void a_delete_that_stops_half_way_data()
    {
        QTest::addColumn<bool>("a_preset"); // the entry is a preset of the set
        QTest::addColumn<QString>("removed"); // the box's last line
        QTest::addColumn<QStringList>("left"); // below the set afterwards
        QTest::newRow("a set, stopped in its second bank")
            << false << "REMOVED FROM IT: 2 FILES, 1 FOLDER"
            << QStringList{"BANK B/064.DOOM.sorvexpr"};
        QTest::newRow("a preset") << true << "NOTHING WAS REMOVED"
                                  << QStringList{"BANK A/000.DOOM.sorvexpr",
                                         "BANK A/001.DOOM.sorvexpr", "BANK B/064.DOOM.sorvexpr"};
    }

    // A disk may still refuse what nothing could tell beforehand (a failing
    // stick): the box says why, and what is gone; the library shows what the
    // disk holds.
    void a_delete_that_stops_half_way()
    {
        QFETCH(bool, a_preset);
        QFETCH(QString, removed);
        QFETCH(QStringList, left);
        const QString doomed = documents(QStringLiteral("DOOMED"));
        write_presets(doomed, "DOOM");
        QVERIFY(QDir().mkpath(doomed + QStringLiteral("/BANK B")));
        QVERIFY(preset_helper::preset_to_text(app_fixture::make_preset(64, "DOOM"), doomed));
        QTreeWidget& library = *ui().list_pc;
        QTreeWidgetItem* item = select_doomed(a_preset);
        QVERIFY(item);
        const QString path = lists::list_helper::get_meta(*item).filePath;
        const QString name = item->text(0);

        static QString refused;
        refused = a_preset ? path : doomed + QStringLiteral("/BANK B/064.DOOM.sorvexpr");
        folder_safety::set_removal_hook(
            [](const QString& entry) { return entry == refused ? EIO : 0; });
        const auto disk_as_it_was = qScopeGuard([] { folder_safety::set_removal_hook(nullptr); });
        modal_helper boxes;
        boxes.expect(expect().text("ARE YOU SURE YOU WANT TO DELETE\n" + name));
        boxes.expect(expect().title("ERROR").text("DELETE FAILED\nCANNOT REMOVE "
            + QDir::toNativeSeparators(path) + "\nINPUT/OUTPUT ERROR\n" + removed));
        QTest::mouseRelease(library.viewport(), Qt::RightButton, {}, QPoint(5, 5));
        SORVEX_VERIFY_MODALS(boxes);
        QTRY_COMPARE(idle_problems(*window), QString());

        QCOMPARE(app_fixture::files_below(doomed), left);
        QVERIFY(top_level(library, QStringLiteral("DOOMED")));
        QStringList shown;
        for (QTreeWidgetItemIterator it(&library); *it; ++it) {
            const QString shown_path = lists::list_helper::get_meta(**it).filePath;
            if (lists::list_helper::get_type(**it) == lists::list_helper::item_type::preset
                && shown_path.startsWith(doomed + '/'))
                shown << QDir(doomed).relativeFilePath(shown_path);
        }
        shown.sort();
        QCOMPARE(shown, left);
        QDir(doomed).removeRecursively();
        access::rescan_library(*window);
    }

    void a_drop_after_a_rescan_during_the_drag_data()
    {
        QTest::addColumn<bool>("gone");
        QTest::newRow("the preset still there") << false;
        QTest::newRow("the preset gone") << true;
    }

    // A rescan during a drag rebuilds the library under it: the drop takes
    // the dragged preset if the library still shows it, and otherwise says
    // in the status line that nothing changed.
    void a_drop_after_a_rescan_during_the_drag()
    {
        QFETCH(bool, gone);
        const QString set = documents(QStringLiteral("DRAGGED"));
        write_presets(set, "DRAG");
        access::rescan_library(*window);
        QTreeWidgetItem* bank = lists::list_helper::find(set + "/BANK A", *ui().list_pc);
        QVERIFY(bank);
        QTreeWidgetItem* dragged = bank->child(0);
        const QString path = lists::list_helper::get_meta(*dragged).filePath;
        const auto slot = [&] { return ui().list_wd->topLevelItem(0)->child(0)->child(5); };
        const auto before = lists::list_helper::get_meta(*slot());
        const QString before_text = slot()->text(0);
        ui().label->setText(QStringLiteral(" "));

        QVERIFY(workflow_fixture::drag_onto_working_directory(
            *window, *ui().list_pc, dragged, slot(), [&] {
                if (gone)
                    QVERIFY(QFile::remove(path));
                access::rescan_library(*window);
            }));
        QCOMPARE(lists::list_helper::get_meta(*slot()).filePath, gone ? before.filePath : path);
        QCOMPARE(ui().label->text(),
            gone ? QStringLiteral("NOTHING CHANGED:\nTHE ITEM IS GONE") : QStringLiteral(" "));

        // The working directory shows what it showed before, for the next case.
        lists::list_helper::set_meta(*slot(), before);
        slot()->setText(0, before_text);
        ui().label->setText(QStringLiteral(" "));
        QDir(set).removeRecursively();
        access::rescan_library(*window);
    }

    // Behind the updater page the library is out of sight: a key deletes
    // nothing there.
    void no_key_deletes_from_the_updater_page()
    {
        QTreeWidget& library = *ui().list_pc;
        QTreeWidgetItem* item = top_level(library, QStringLiteral("INITIAL"));
        QVERIFY(item);
        library.setCurrentItem(item);
        library.scrollToItem(item);
        ui().button_toggler->click();
        QVERIFY(!library.isVisible());
        modal_helper nothing_asked;
        QTest::keyClick(window.get(), Qt::Key_Delete);
        SORVEX_VERIFY_MODALS(nothing_asked);
        QCOMPARE(app_fixture::files_below(documents(QStringLiteral("INITIAL"))).size(), 256);
    }

    void deleting_through_a_link_data()
    {
        QTest::addColumn<bool>("the_entry_itself");
        QTest::newRow("an entry that is a link to a folder outside") << true;
        QTest::newRow("a preset reached through such a link") << false;
    }

    // A library entry whose folder was replaced by a link to a folder of the
    // user's outside the documents folder: the delete takes the link at
    // most, never what it points to.
    void deleting_through_a_link()
    {
        QFETCH(bool, the_entry_itself);
        const QString linked = documents(QStringLiteral("LINKED"));
        const QString outside = QDir::homePath() + QStringLiteral("/my own presets");
        QFile::remove(linked);
        QDir(outside).removeRecursively();
        write_presets(linked, "MINE");
        write_presets(outside, "MINE");
        {
            QFile notes(outside + QStringLiteral("/notes.txt"));
            QVERIFY(notes.open(QIODevice::WriteOnly));
            notes.write("mine");
        }
        const QStringList outside_files = app_fixture::files_below(outside);
        QCOMPARE(outside_files.size(), 3);
        access::rescan_library(*window);
        QTreeWidgetItem* item = top_level(*ui().list_pc, QStringLiteral("LINKED"));
        QVERIFY(item);
        if (!the_entry_itself)
            item = item->child(0) ? item->child(0)->child(0) : nullptr;
        QVERIFY(item);
        const QString name = item->text(0);
        const QString path = lists::list_helper::get_meta(*item).filePath;
        ui().list_pc->setCurrentItem(item);

        QVERIFY(QDir(linked).removeRecursively());
        QVERIFY(QFile::link(outside, linked));

        modal_helper boxes;
        boxes.expect(expect().text(QStringLiteral("ARE YOU SURE YOU WANT TO DELETE\n") + name));
        // The link is the user's own: nothing reached through it is removed.
        if (!the_entry_itself)
            boxes.expect(expect().title("ERROR").text(
                "DELETE FAILED\nCANNOT REMOVE " + QDir::toNativeSeparators(path)));
        QTest::mouseRelease(ui().list_pc->viewport(), Qt::RightButton, {}, QPoint(5, 5));
        SORVEX_VERIFY_MODALS(boxes);

        QCOMPARE(app_fixture::files_below(outside), outside_files);
        QCOMPARE(QFileInfo(linked).isSymLink(), !the_entry_itself);
        QFile::remove(linked);
        QDir(outside).removeRecursively();
    }
};

SORVEX_TEST_MAIN(test_window_events)
#include "test_window_events.moc"
