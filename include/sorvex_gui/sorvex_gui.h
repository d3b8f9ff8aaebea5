#pragma once

#include "preset.pb.h"
#include "sorvex_gui/connect/reader.h"
#include "sorvex_gui/connect/serial_ports.h"
#include "sorvex_gui/connect/transfer_session.h"
#include "sorvex_gui/connect/writer.h"
#include "sorvex_gui/info_box.h"
#include "sorvex_gui/lists/list_fill.h"
#include "sorvex_gui/lists/list_helper.h"
#include "sorvex_gui/message_box.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QMainWindow>
#include <QPointer>
#include <QScopeGuard>
#include <QSerialPort>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

class QCloseEvent;
class QEvent;
class QKeyEvent;
class QMessageBox;
class QModelIndex;
class QThread;
class QTimer;
class QTreeWidgetItem;
class folder_replacement;

namespace Ui {
class sorvex;
}

// The state of the firmware-update connection. Every preset workflow runs in
// `not_connected`.
enum class communication_states {
    not_connected = 0,
    connection_acked = 1,
    update_acked = 2,
    update_nacked = 3,
    update_succed = 4,
    update_failed = 5,
};

// The main window. The transfer workflows are its members: each button's
// press and its page's endings live in a source file of its own under
// src/sorvex_gui/connect/, and the twin workflows share their engines there
// (preset_receiving.cpp for both backups, preset_sending.cpp for the send and
// the restore). Which transfer runs, and which of the instrument's messages
// is its answer, only `session` knows.
//
// The header lists first the window's established members, the fields in
// their fixed order, then the blocks added around them: the window's own
// helpers, the transfer state, send pacing, the firmware update's waits and
// the test seams.
class sorvex_gui : public QMainWindow, public message_box<sorvex_gui> {
    Q_OBJECT

public:
    explicit sorvex_gui(QWidget* parent = nullptr);
    ~sorvex_gui() override;

    static const QString documentsFolder;
    // The window title is "SORVEX " and this; the page toggler's editor-page
    // caption ends in its last word.
    static const QString version_text;

    // Copies the preset files of `source`, keeping its non-empty sub-folders,
    // into destination + "/" + the source's own name (copy_preset_folder).
    // True when a preset file was met and its copy attempted.
    static bool cp_dir(QString source, QString destination);

public slots:
    void connection_err(QSerialPort::SerialPortError err);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void list_pc_right_clicked(QTreeWidgetItem* item);
    void backup_nacked();
    void send_nacked();
    bool on_button_browse_clicked();
    bool on_button_send_clicked();
    bool on_button_send2_clicked();
    bool on_button_backup2_clicked();
    void on_button_save_clicked();
    bool on_button_backup_clicked();
    bool on_button_toggler_clicked();
    bool on_button_firmware_clicked();
    void connection_acked();
    void expandItemPC(const QModelIndex& index);
    void expandItemWD(const QModelIndex& index);
    void expandItemSorvex(const QModelIndex& index);
    void on_list_sorvex_itemEntered(QTreeWidgetItem* item, int column);
    void on_list_sorvex_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void on_list_sorvex_itemClicked(QTreeWidgetItem* item, int column);
    void on_list_pc_itemClicked(QTreeWidgetItem* item, int column);
    void on_list_wd_itemClicked(QTreeWidgetItem* item, int column);
    bool ungrey_editor_buttons(bool enable);

private:
    // Tests reach the window's private steps through this.
    friend struct sorvex_gui_test_access;

    // Connection state and controls.
    bool backup_ungrey_editor_buttons(bool enable);
    void disconnect_action();
    void unable_to_connect();

    // Serial port choice.
    std::optional<serial_port_entry> checkForPort();
    std::optional<std::tuple<serial_port_entry, QString>> checkForPortAndFile();
    // A backup that never starts leaves no folder made for it: the one the
    // backup dialog made (folder_made_for_backup) goes again, while it is
    // still empty. A folder that was there before stays.
    void drop_folder_made_for_backup();

    // Window events. The closing listeners are installed by closeEvent once
    // quitting during work is confirmed: the answer that is still handled
    // only closes the connection.
    void delete_pc_item(QTreeWidgetItem* item);
    void on_preset_export_end_closing_backup();
    void on_preset_import_succeeded_closing_work();
    void on_preset_export_end_closing_work();
    void on_preset_import_succeeded_closing_restore();

    // Editor-page backup: the listeners of both pages are registered here.
    void init_preset_handlers();
    void init_preset_handlers2();
    void on_preset_export_start();
    void on_preset_export_data(zentorix::writable_byte_span bytes);
    void on_preset_export_end();
    void on_preset_export_request_nacked();
    void request_next();
    // Writes a received preset into the scratch folder of backup_replacement
    // (and its second copy into the drafts); false when it cannot be written,
    // and then `error` holds the errno the system gave (0 when none).
    bool preset_to_text(proto::Preset& preset, int& error);
    bool do_you_care_for_last_export_import(QString path);
    void set_last_export_file(QString path);
    std::optional<QString> get_last_export_file();
    QString get_last_import_v2_file();

    // Updater-page backup.
    void backup_visuals();
    void on_preset_export_end_updater();
    void on_preset_export_request_nacked_updater();

    // Firmware update.
    void init_firmware_handlers();
    void on_connection_request_acked();
    void on_firmware_update_request_acked();
    void on_firmware_update_request_nacked();
    void on_firmware_update_succeeded();
    void on_firmware_update_failed();
    void send_firmware();

    // Sending the working directory.
    void on_preset_import_succeeded();
    void on_preset_import_failed();
    // Writes the presets as a bank set folder at `folder`, replacing whatever
    // it held once every file is written. False when a folder or a preset
    // file could not be written; `folder` is then as it was.
    template <typename T> bool save_a_batch(const T& batch, QString folder);

    // Restoring from the updater page.
    void on_preset_import_succeeded_updater();
    void on_preset_import_failed_updater();

    std::unique_ptr<Ui::sorvex> ui;
    const QString passive_info_title;
    const QString passive_info_text;
    const QString backup_info_title;
    const QString backup_info_text;
    const QString update_info_title;
    const QString update_info_text;
    const QString restore_info_title;
    const QString restore_info_text;
    QPointer<QThread> worker;
    QPointer<QThread> worker2;
    int id_font = -1;
    QString family;
    QFont usuzi;
    QSerialPort* m_serial = nullptr;
    writer_t writer;
    reader_t reader;
    lists::list_fill filler;
    lists::list_fill_subtree filler_pc;
    info_box passive_info_box;
    info_box active_info_box;
    const QString dataFolder;
    QFile firmwareFile;
    std::unique_ptr<QDir> backupFolder;
    QByteArray firmware_bin;
    QMessageBox* lookSorvexBox = nullptr;
    QString last_combo_box;
    std::vector<proto::Preset> presets_to_send;
    std::vector<proto::Preset>::iterator preset_to_send_index;
    std::uint16_t current_preset_id = 0;
    QByteArray current_msg;
    QTimer* wait_to_backup = nullptr;
    QTimer* wait_to_send = nullptr;
    QTimer* wait_to_update = nullptr;
    communication_states comm_state = communication_states::not_connected;
    QTreeWidgetItem* parent_on_pc = nullptr;

    // --- The window's own helpers: start-up, the library, the pages.

    void seed_first_start(const QString& shipped_factory, const QString& shipped_initial);
    void load_working_directory(const QString& shipped_factory);
    // The factory set shipped with the program, which RESTORE sends when no
    // backup was made.
    static QString shipped_factory();
    // Rebuilds the computer library from the documents folder in a worker;
    // the items are made on the GUI thread when it has finished. With
    // `wait`, returns only then; otherwise the editor controls are enabled
    // again when it has.
    void rescan_library(bool wait);
    // Scans the documents folder in a new worker thread kept in `slot`, and
    // waits; the scan replaces the library's items. The editor controls stay
    // disabled until the calling slot has returned to the event loop.
    void rescan_and_wait(QPointer<QThread>& slot);
    // SAVE and IMPORT write one set: `write` runs in a new worker thread kept
    // in `slot` and, when it returns true, the set `name` of the documents
    // folder is read again there, which is returned. Meanwhile the window
    // keeps painting, and the clicks and keys that come wait until the press
    // has returned; the caller holds the editor controls.
    std::optional<lists::list_helper::entry_scan> write_in_worker(
        QPointer<QThread>& slot, const QString& name, std::function<bool()> write);
    // Shows the set read again in the library, in place of the item of the
    // one it replaced (list_helper::apply_entry). When the library cannot
    // follow the change so, or a backup has named items of it, rescans it
    // whole (rescan_and_wait).
    void show_written(QPointer<QThread>& slot, const lists::list_helper::entry_scan& written);
    // SAVE and IMPORT hold the editor controls from their write until the
    // press has returned to the event loop. A cut-off backup's time-out that
    // comes meanwhile (the write's wait and the press's boxes run event
    // loops) is reported only then, when the folder is as the press leaves
    // it: what the box says it keeps is still true when it shows.
    QScopeGuard<std::function<void()>> hold_for_folder_write();
    int folder_writes_held = 0;
    bool cut_off_time_out_held = false;
    // The working directory keeps the presets the user arranged: whether it
    // shows presets of `folder`; keeping them in the drafts before `leaving`
    // is replaced or removed (false, after a box, when they could not be:
    // `leaving` must then stay); pointing it at a set just saved.
    bool working_directory_uses(const QString& folder);
    bool keep_working_directory_out_of(const QString& leaving);
    void point_working_directory_at(const QStringList& saved);
    // What the last backups left the window saying about a folder of the
    // library, once SAVE, IMPORT or delete has replaced or removed `folder`.
    // The device list offers the presets of the backup that filled it as
    // that backup's files: when `folder` holds them or lies among them, the
    // list is its hidden skeleton again and offers nothing. A cut-off
    // backup's time-out no longer says that `folder` keeps its earlier
    // backup.
    void library_folder_replaced(const QString& folder);
    // Folder work that no slot waits for: a scan of the library whose items
    // are not made yet. (A save and an import wait for theirs.)
    bool folder_work_running() const { return library_scans_pending > 0; }
    // Whether a transfer or folder work runs: the library's entries and
    // folders may then be in use.
    bool is_any_work_running() const;
    // The hover help, the single-click expansion and the right click.
    void connect_window_events();
    // The page toggler's caption while the editor page is shown.
    static QString editor_page_caption();
    // The updater page's three buttons and the page toggler, which its
    // backup and its restore hold while they run.
    void ungrey_updater_buttons(bool enable);
    static void block_gui_thread(std::chrono::milliseconds pause);

    // True while the updater page is shown.
    bool page = false;
    // Rescans whose items are not shown yet, and how many were ever started.
    int library_scans_pending = 0;
    unsigned library_scans_started = 0;
    // What other tools' preset files in the library held when the scans of
    // it read them: the last whole scan shown brings its own in place of
    // these, a set read again after SAVE or IMPORT adds its own.
    foreign_names library_names;

    // --- Whether the working directory differs from what the start loaded,
    // the last SAVE completed with or the last SEND kept for the next start
    // (as it began): a rename committed in its editor or a drop into it sets
    // it, as it happens. Pointing its items at kept copies changes nothing
    // the user arranged. Closing the window asks before it throws such
    // changes away.
    bool working_directory_changed = false;

    // --- The transfer state. `session` says which transfer runs and which
    // message is its answer; the rest of the block is how the window acts on
    // what it says. A workflow ends through finish_...() or fail_...(why);
    // `why` names what went wrong for the box, and is empty when the
    // instrument refused or its answer was no answer, which each page tells
    // the user in its own way.

    using listener_page = transfer_session::page;
    // The page whose listeners are installed.
    listener_page shown_page() const;

    // The opening sequence shared by the port workflows, up to the
    // workflow's own questions: a port to use, or nothing when the press only
    // closed a connection, no port was usable or the user cancelled.
    std::optional<serial_port_entry> begin_port_workflow();
    // Binds the chosen port right before the first message. False when it
    // cannot be opened: nothing is bound, and the workflow ends at once,
    // saying why (cannot_open).
    bool bind_port(const serial_port_entry& port);
    // The binding up to the writer: the reader is bound by the caller.
    bool bind_port_for_writing(const serial_port_entry& port);
    // "CANNOT OPEN", the port, and the reason the system gave.
    QString cannot_open(const serial_port_entry& port) const;
    // A message of the instrument that a status byte other than F7 cut short:
    // the running workflow fails if it was, or could be, its answer.
    void on_message_interrupted(listener_page heard_on, sysex_parser::sysex_command command);

    // Every timer of the window is made, named and connected here.
    void make_timers();
    // The timers that run for a transfer: a new binding stops them all, and
    // the window is idle only when none runs.
    std::array<QTimer*, 6> transfer_timers() const;

    // Receiving presets, for the backups of both pages.
    void handle_export_end(listener_page heard_on);
    void handle_export_refused(listener_page heard_on);
    // Ends the running backup of either page as failed.
    void fail_receiving(const QString& why);
    // Ends the running backup of either page as one whose answer did not
    // come: "ERROR BACKUP FAILED", why when `why` is not empty, and what the
    // folder keeps. A new folder that received nothing does not appear.
    void fail_unanswered_backup(const QString& why);
    // An answer that has begun has not ended in time, however its bytes
    // flow.
    void export_overdue();
    // What a backup that ended without its last preset left in its folder,
    // for the box that ends it: the backup made there before, as it was, or
    // the presets that had arrived (none, when nothing had or it could not
    // keep them).
    struct backup_remains {
        QString folder; // its absolute path
        bool earlier_kept = false;
        int presets_kept = 0;
    };
    // The further lines of a failed backup's box: why it failed, when `why`
    // says, then what it left ("THE EARLIER BACKUP IN <folder> IS KEPT", or
    // "<n> PRESETS KEPT IN <folder>").
    static QString with_remains(const QString& why, const backup_remains& remains);
    // Settles the folder of a backup that ends without its last preset: an
    // earlier backup in it stays as it was, a folder that held none keeps
    // what has arrived.
    backup_remains settle_backup_folder();
    // As settle_backup_folder, for a backup that failed (or that closing the
    // window cut short): when nothing had arrived, a new folder does not
    // appear at all, nor stays the empty one the backup dialog made.
    backup_remains settle_failed_backup_folder();
    // A backup that the line's going cut off receives nothing more: its
    // folder is settled as a failed backup's the moment the line goes
    // (disconnect_action), before any press or folder work can touch its
    // counter, its folder's name or the disk. Its time-out still runs, and
    // only reports it; a port workflow that starts first stops it.
    void settle_cut_off_backup();

    // The editor page's backup ends.
    void finish_backup();
    void fail_backup(const QString& why);
    // The answer that a cancelled backup still awaited has come.
    void finish_cancelled_backup();
    // After an earlier backup was kept: the device list and the folder's
    // library item named the presets that were not, so both go back.
    void show_kept_backup();
    // After an editor-page backup has ended without completing: the library
    // shows its folder as the disk holds it (what arrived, or the earlier
    // backup kept), and no item for a new folder that received nothing.
    void show_ended_backup_folder();

    // The updater page's backup ends: "BACKUP FAILED", and a box saying why
    // when `why` is not empty, and what the folder keeps when it keeps
    // anything. A new folder keeps what arrived; none appears when nothing
    // had.
    void finish_dated_backup();
    void fail_dated_backup(const QString& why);

    // Sending a preset list, for the send and the restore.
    void send_preset(std::size_t index);
    void handle_import_answer(listener_page heard_on, bool taken);
    // Ends the running send of either page as failed.
    void fail_sending(const QString& why);

    // The editor page's send ends; a refusal names the preset refused.
    void finish_send();
    void fail_send(const QString& why);

    // The updater page's restore ends, shown in the updater page's
    // information box.
    void finish_restore();
    void fail_restore(const QString& why);
    void show_restore_outcome(const QString& outcome);

    // The firmware update's attempt ends with the connection left open;
    // `outcome` is shown when it is not empty.
    void finish_update(const QString& outcome);
    // Ends an attempt whose image did not go out whole, or whose answer never
    // came, closing the connection.
    void fail_update(const QString& why);
    // The first step of every port button: closes a connection that an
    // update left open, ending the update when one still runs.
    void close_firmware_connection();

    transfer_session session;
    // The name the user chose the bound port by, as the boxes name it.
    QString bound_port_name;
    // The running backup, written beside backupFolder until it is complete.
    std::unique_ptr<folder_replacement> backup_replacement;
    // The folder that the backup dialog made for the backup being started;
    // empty when it made none, and once that backup has started (its own
    // endings then settle the folder).
    QString folder_made_for_backup;
    // The folder in which a backup cut off by the line's going kept its
    // earlier backup, or cut_off_presets_kept presets that had arrived, for
    // its time-out's box; empty when it kept nothing, or when that folder has
    // been replaced since.
    QString cut_off_kept_in;
    int cut_off_presets_kept = 0;
    // An answer that has begun but stops arriving fails like one that never
    // came: each stretch of received bytes winds the backup's timer again.
    QElapsedTimer since_backup_timer_wound;
    // And however its bytes flow, an answer that has begun must end in time.
    QTimer* wait_for_export_end = nullptr;

    // --- Send pacing: each preset goes out once the one before is answered,
    // and the send is done once the line has stayed quiet after the last.

    // The answer to the preset in flight has come.
    void import_answered();
    // After `answered` presets were answered: the next one goes out, or,
    // after the last, the wait for the line to stay quiet starts.
    void send_next_or_wait(std::size_t answered);
    // The line stayed quiet after the last preset's answer: the send is done.
    void send_confirmed();

    QTimer* wait_to_confirm = nullptr;
    // How long the instrument took to answer a preset, at most, in this send.
    QElapsedTimer since_preset_sent;
    qint64 longest_answer_ms = 0;

    // --- The firmware update's waits: the instrument's answer to the update
    // request (the user confirms on the instrument), then its report after
    // the image; and the verification notice.

    // The port buffers the image and sends it from the event loop: a write
    // that breaks off on the way is reported only through the port's error.
    void watch_image_write();
    void update_unanswered();

    QTimer* wait_for_sorvex = nullptr;
    // Hides the verification notice.
    QTimer* notice_timer = nullptr;

    // --- Test seams.

    // What time it is, for the name of a dated backup; replaceable so that
    // tests can make two backups in one minute, or in two.
    std::function<QDateTime()> now = &QDateTime::currentDateTime;
    // The pause before a window closes whose work the user chose to leave;
    // replaceable so that tests need not sit through it.
    std::function<void(std::chrono::milliseconds)> closing_pause = &sorvex_gui::block_gui_thread;
};
