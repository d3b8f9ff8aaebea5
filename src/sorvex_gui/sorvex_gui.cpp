// The main window's construction and destruction, its timers, and the
// start-up work: the program's folders, the first-start sets, the working
// directory and the library scan.
#include "sorvex_gui/sorvex_gui.h"

#include "sorvex_gui/editable_mask_delegate.h"
#include "sorvex_gui/folder_copy.h"
#include "sorvex_gui/folder_replacement.h"
#include "sorvex_gui/fonts.h"
#include "sorvex_gui/lists/library_update.h"
#include "sorvex_gui/lists/list_helper.h"
#include "sorvex_gui/paths.h"
#include "sorvex_gui/preset_sets.h"
#include "sorvex_gui/run_lock.h"
#include "ui_mainwindow.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QHeaderView>
#include <QMessageBox>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

const QString sorvex_gui::documentsFolder = sorvex_paths::documents_folder();
const QString sorvex_gui::version_text = QStringLiteral("MANAGER V3");

namespace {

// The presets shipped with the program: "Resources" beside the executable's
// folder, or the bundle's "Contents/Resources" on macOS.
QString shipped_resources_folder()
{
    QDir dir(QCoreApplication::applicationDirPath());
#ifdef SORVEX_MACOS
    dir.cdUp();
    dir.cdUp();
    return dir.absolutePath() + QStringLiteral("/Contents/Resources");
#else
    dir.cdUp();
    return dir.absolutePath() + QStringLiteral("/Resources");
#endif
}

std::unique_ptr<Ui::sorvex> factory(QMainWindow* window)
{
    auto form = std::make_unique<Ui::sorvex>();
    form->setupUi(window);
    return form;
}

} // namespace

sorvex_gui::sorvex_gui(QWidget* parent)
    : QMainWindow(parent)
    , ui(factory(this))
    , passive_info_title(
          QStringLiteral(R"(<p><span style=" font-size:16pt; ">USER GUIDE</span></p>)"))
    , passive_info_text(QStringLiteral(
          R"(<html><head/><body><p> <span style=" font-size:10pt;">1. BACKUP YOUR CURRENT</p><p> <span style=" font-size:10pt;"> PRESETS LOCALLY</p><p> <span style=" font-size:10pt;">2. UPDATE SORVEX TO </p><p> <span style=" font-size:10pt;">THE LATEST FIRMWARE</p><p> <span style=" font-size:10pt;">3. RESTORE YOUR LATEST</p><p> <span style=" font-size:10pt;"> PRESETS</p><p> <span style=" font-size:10pt; color:#000000;">FOR MORE INFO NAVIGATE</p><p> <span style=" font-size:10pt; color:#000000;"> OVER EACH BUTTON</span></p></body></html>)"))
    , backup_info_title(QStringLiteral(R"(<p><span style=" font-size:16pt; ">BACKUP</span></p>)"))
    , backup_info_text(QStringLiteral(
          R"(<html><head/><body><p> <span style=" font-size:10pt;">THIS WILL STORE SORVEX'S</p><p> <span style=" font-size:10pt;">CURRENT PRESETS</p><p> <span style=" font-size:10pt;">1. CONNECT SORVEX </p><p> <span style=" font-size:10pt;">2. SKIP BOTH BOOT SCREENS </p><p> <span style=" font-size:10pt;">3. CLICK BACKUP </p><p> <span style=" font-size:10pt;">4.  WAIT FOR THE COUNTER </p><p> <span style=" font-size:10pt;"> TO FINISH</p><p> <span style=" font-size:10pt; color:#000000;">DO NOT UNPLUG SORVEX!</p></body></html>)"))
    , update_info_title(QStringLiteral(R"(<p><span style=" font-size:16pt; ">UPDATE</span></p>)"))
    , update_info_text(QStringLiteral(
          R"(<html><head/><body><p> <span style=" font-size:10pt;">THIS WILL UPDATE SORVEX</p><p> <span style=" font-size:10pt;">1. CONNECT SORVEX</p><p> <span style=" font-size:10pt;">2. PRESS SQNCR BUTTON <p> <span style=" font-size:10pt;">WHILE BOOTING</p><p> <span style=" font-size:10pt;">3. PRESS UPDATE</p><p> <span style=" font-size:10pt;">4. INSPECT SORVEX'S SCREEN</p><p> <span style=" font-size:10pt; color:#000000;">BACKUP YOUR PRESETS</p><p> <span style=" font-size:10pt; color:#000000;">BEFORE UPDATING!</span></p></body></html>)"))
    , restore_info_title(QStringLiteral(R"(<p><span style=" font-size:16pt; ">RESTORE</span></p>)"))
    , restore_info_text(QStringLiteral(
          R"(<html><head/><body><p> <span style=" font-size:10pt;">AFTER A SUCCESSFULL BACKUP</p><p> <span style=" font-size:10pt;">RESTORE YOUR PRESETS  </p><p>&nbsp;</p><p>&nbsp;</p><p> <span style=" font-size:10pt;">1. CONNECT SORVEX</p><p> <span style=" font-size:10pt;">2. SKIP BOTH BOOT SCREENS</p><p> <span style=" font-size:10pt;">3. THEN PRESS RESTORE</p><p> <span style=" font-size:10pt; color:#000000;">DO NOT UNPLUG SORVEX!</p></body></html>)"))
    , id_font(fonts::usuzi().id)
    , family(fonts::usuzi().family)
    , usuzi(family)
    , m_serial(new QSerialPort(this))
    , writer(nullptr, nullptr)
    , reader(nullptr, nullptr)
    , filler(*ui->list_sorvex)
    , filler_pc(*ui->list_pc)
    , passive_info_box(
          ui->passive_info_title, ui->passive_info_main, passive_info_title, passive_info_text)
    , active_info_box(ui->label_spinner, ui->active_info_text, QString(), QString())
    , dataFolder(sorvex_paths::data_folder())
    , firmwareFile(QStringLiteral(":/Resources/firmware.sys"))
    , lookSorvexBox(new QMessageBox(this))
    , preset_to_send_index(presets_to_send.end())
{
    fonts::usuzi_fat();
    make_timers();

    qDebug() << QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    qDebug() << QCoreApplication::applicationDirPath();

    setWindowTitle(QStringLiteral("SORVEX ") + version_text);
    ui->button_toggler->setText(editor_page_caption());
    ui->list_wd->setAttribute(Qt::WA_StyledBackground, true);
    setWindowFlags(Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint);

    // A first start on a fresh system has neither folder, nor their parents.
    QDir().mkpath(documentsFolder);
    qDebug() << "DATA FOLDER" << dataFolder;
    for (const QString& folder : {dataFolder, dataFolder + QStringLiteral("/datesaves"),
             dataFolder + QStringLiteral("/drafts")})
        QDir().mkpath(folder);
    // Before any set is read: a replacement that a crash cut short. Only
    // while this process holds both folders: another copy's replacements
    // under way look just the same, and are no crash's.
    const QStringList settled = {documentsFolder, dataFolder + QStringLiteral("/datesaves"),
        dataFolder + QStringLiteral("/drafts")};
    if (run_lock::claim(run_lock::lock_files(dataFolder, documentsFolder)).result
        == run_lock::outcome::held)
        folder_safety::settle_interrupted_replacements(settled);
    else
        qWarning().noquote() << "settles nothing in" << settled.join(QStringLiteral(", "))
                             << "(another copy of the program may be using them)";

    if (firmwareFile.open(QIODevice::ReadOnly))
        firmware_bin = firmwareFile.readAll();

    lookSorvexBox->hide();
    active_info_box.big_down_text_size();

    const std::pair<QPushButton*, const char*> button_styles[] = {
        {ui->button_send, "Font:10pt"},
        {ui->button_backup, "Font:12pt"},
        {ui->button_send2, "Font:12pt"},
        {ui->button_backup2, "Font:12pt"},
        {ui->button_firmware, "Font:12pt"},
        {ui->button_browse, "Font:12pt"},
        {ui->button_save, "Font:10pt"},
        {ui->button_toggler, "Font:10pt"},
    };
    for (const auto& [button, style] : button_styles) {
        button->setStyleSheet(QString::fromLatin1(style));
        button->setFont(usuzi);
    }
    for (QTreeWidget* tree :
        std::initializer_list<QTreeWidget*>{ui->list_pc, ui->list_sorvex, ui->list_wd}) {
        tree->setFont(usuzi);
        tree->headerItem()->setFont(0, usuzi);
    }

    ui->list_wd->init();
    // A rescan may take a dragged entry out of the library before its drop.
    ui->list_wd->set_lost_drop_notice(
        [this] { ui->label->setText(QStringLiteral("NOTHING CHANGED:\nTHE ITEM IS GONE")); });
    ui->list_pc->header()->setStretchLastSection(false);
    ui->list_pc->header()->setSectionResizeMode(QHeaderView::Fixed);

    ui->label->setStyleSheet(editable_mask_delegate::accepted_style_sheet());
    QFont label_font = usuzi;
    label_font.setPointSize(11);
    ui->label->setFont(label_font);

    install_glue_listeners(reader);
    reader.message_handler.set_connection_request_acked_listener(
        [this] { on_connection_request_acked(); });
    init_firmware_handlers();
    init_preset_handlers();

    // The delegate lives as long as the window; the view does not own it.
    auto* delegate = new editable_mask_delegate(*ui->label);
    delegate->setParent(this);
    ui->list_wd->setItemDelegate(delegate);
    const auto changed = [this] { working_directory_changed = true; };
    connect(delegate, &editable_mask_delegate::renamed, this, changed);
    connect(ui->list_wd, &lists::drag_list::changed_by_drop, this, changed);

    const QString factory = shipped_factory();
    const QString shipped_initial = shipped_resources_folder() + QStringLiteral("/INITIAL");

    lists::list_helper helper;
    seed_first_start(factory, shipped_initial);
    load_working_directory(factory);
    ungrey_editor_buttons(false);
    rescan_library(false);

    watch_image_write();

    ui->list_pc->setSelectionBehavior(QAbstractItemView::SelectItems);
    ui->list_sorvex->setSelectionBehavior(QAbstractItemView::SelectItems);
    ui->list_pc->setFocusPolicy(Qt::NoFocus);
    ui->list_sorvex->setFocusPolicy(Qt::NoFocus);
    ui->list_pc->setContextMenuPolicy(Qt::PreventContextMenu);
    // The hover help, the single-click expansion and the right click.
    connect_window_events();
}

void sorvex_gui::make_timers()
{
    const auto make = [this](const char* name, auto expired) {
        auto* timer = new QTimer(this);
        timer->setObjectName(QLatin1String(name));
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, expired);
        return timer;
    };
    wait_to_backup = make("wait_to_backup", &sorvex_gui::backup_nacked);
    wait_for_export_end = make("wait_for_export_end", &sorvex_gui::export_overdue);
    wait_to_send = make("wait_to_send", &sorvex_gui::send_nacked);
    wait_to_update = make("wait_to_update", &sorvex_gui::connection_acked);
    wait_to_confirm = make("wait_to_confirm", &sorvex_gui::send_confirmed);
    wait_for_sorvex = make("wait_for_sorvex", &sorvex_gui::update_unanswered);
    notice_timer = make("notice_timer", [this] { lookSorvexBox->hide(); });
}

std::array<QTimer*, 6> sorvex_gui::transfer_timers() const
{
    return {wait_to_backup, wait_for_export_end, wait_to_send, wait_to_update, wait_to_confirm,
        wait_for_sorvex};
}

QString sorvex_gui::shipped_factory()
{
    return shipped_resources_folder() + QStringLiteral("/temporary");
}

sorvex_gui::~sorvex_gui()
{
    // Nothing may call back into a window that is half gone: the port's
    // signals are cut and the link unbound before any member is destroyed,
    // and a folder worker still scanning is waited for.
    m_serial->disconnect(this);
    writer.deactivate();
    reader.deactivate();
    m_serial->close();
    // A backup cut short by closing the window ends like one that failed:
    // a new folder keeps what had arrived, and when nothing had, it does not
    // appear at all.
    settle_failed_backup_folder();
    // Every thread a scan or a copy runs in is the window's child, an
    // overtaken rescan's too.
    for (QThread* thread : findChildren<QThread*>(QString(), Qt::FindDirectChildrenOnly))
        thread->wait();
}

void sorvex_gui::seed_first_start(const QString& shipped_factory, const QString& shipped_initial)
{
    QStringList not_copied;
    const auto seed = [&](const QString& shipped, const QString& name) {
        const QString target = documentsFolder + QLatin1Char('/') + name;
        const QFileInfo existing(target);
        if (existing.exists() || existing.isSymLink())
            return;
        if (name == QLatin1String("FACTORY"))
            qDebug() << "HERE!!!!!";
        // Copied into a scratch folder of its own and renamed only when
        // complete: no folder of the user's (such as one named like the
        // shipped set) is touched, and a copy that stops half way never takes
        // the set's name, so that the next start copies it again.
        folder_replacement seeding(target);
        bool found_preset = false;
        copy_failures failures;
        if (seeding.begin())
            cp_dir_recursive_step(shipped, seeding.scratch(), found_preset, &failures);
        else
            failures.append({shipped, target, seeding.error()});
        // A shipped set that is missing seeds nothing, and says nothing.
        if (!found_preset && failures.isEmpty())
            return;
        if (failures.isEmpty() && seeding.commit())
            return;
        qWarning().noquote() << "cannot copy" << shipped << "to" << target;
        for (const copy_failure& failure : failures)
            qWarning().noquote() << "cannot copy" << failure.source << "to" << failure.destination
                                 << preset_sets::system_reason(failure.error);
        not_copied << name;
    };
    seed(shipped_factory, QStringLiteral("FACTORY"));
    seed(shipped_initial, QStringLiteral("INITIAL"));
    if (not_copied.isEmpty())
        return;
    // Once the window is up, over it.
    QTimer::singleShot(0, this, [this, not_copied] {
        message_box_core(QStringLiteral("ERROR"),
            QStringLiteral("CANNOT COPY ") + not_copied.join(QStringLiteral(" AND ")),
            QStringLiteral("CANNOT WRITE ") + QDir::toNativeSeparators(documentsFolder)
                + QStringLiteral("\nTHE NEXT START TRIES AGAIN"))
            ->exec();
    });
}

void sorvex_gui::load_working_directory(const QString& shipped_factory)
{
    const QString last_batch = dataFolder + QStringLiteral("/drafts/last_import_v2");
    const QString previous_batch = dataFolder + QStringLiteral("/drafts/last_import_v2_old");

    const auto load_previous_with_fallback = [&] {
        if (lists::list_helper::insert_known_dir(*ui->list_wd, previous_batch, true)
            != enums::dir_outcomes::ok) {
            delete ui->list_wd->takeTopLevelItem(0);
            lists::list_helper::insert_known_dir(*ui->list_wd, shipped_factory, true);
        }
        lists::list_helper::rename_top_level(*ui->list_wd, QStringLiteral("TEMPORARY"), 0);
    };

    if (QFileInfo(last_batch).isDir()) {
        folder_safety::remove_tree(previous_batch);
        QDir().rename(last_batch, previous_batch);
        load_previous_with_fallback();
    } else if (QFileInfo(previous_batch).isDir()) {
        load_previous_with_fallback();
    } else {
        lists::list_helper::insert_known_dir(*ui->list_wd, shipped_factory, true);
    }
}

void sorvex_gui::rescan_library(bool wait)
{
    // The worker only reads the disk into a value it shares with the GUI
    // thread, which makes the items from it.
    auto scan = std::make_shared<lists::list_helper::path_scan>();
    std::unique_ptr<QThread> thread(
        QThread::create([scan, folder = documentsFolder, known = library_names] {
            *scan = lists::list_helper::scan_path(folder, known);
        }));
    // The rescan replaces every item of the library, a backup folder's too.
    parent_on_pc = nullptr;
    // Only the latest rescan's items are shown: an earlier scan still running
    // read the folder before it.
    const unsigned number = ++library_scans_started;
    if (wait) {
        thread->start();
        thread->wait();
        library_names = scan->names;
        lists::list_helper::apply_update(*ui->list_pc, *scan);
        return;
    }
    QThread* running = thread.release();
    running->setParent(this);
    ++library_scans_pending;
    connect(running, &QThread::finished, this, [this, scan, running, number] {
        running->deleteLater();
        // The controls come back once the library shows the latest scan.
        const auto settled = [this] {
            parent_on_pc = nullptr;
            if (--library_scans_pending == 0)
                ungrey_editor_buttons(true);
        };
        if (number != library_scans_started) {
            settled();
            return;
        }
        library_names = scan->names;
        // The items are made between events.
        lists::library_update::start(*ui->list_pc, scan, settled);
    });
    worker = running;
    running->start();
}
