#pragma once

#include "preset.pb.h"
#include "sorvex_gui/connect/reader.h"
#include "sorvex_gui/connect/serial_ports.h"
#include "sorvex_gui/connect/writer.h"
#include "sorvex_gui/info_box.h"
#include "sorvex_gui/lists/list_fill.h"
#include "sorvex_gui/message_box.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QMainWindow>
#include <QPointer>
#include <QSerialPort>
#include <QString>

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
class folder_replacement;
class QTimer;
class QTreeWidgetItem;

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

// The main window. The transfer workflows are its members; each lives in a
// source file of its own under src/sorvex_gui/connect/.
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
    // The line stayed quiet after the last preset's answer: the send is done.
    void send_confirmed();
    bool on_button_send_clicked();
    bool on_button_backup_clicked();
    bool on_button_toggler_clicked();
    void expandItemPC(const QModelIndex& index);
    void expandItemWD(const QModelIndex& index);
    void expandItemSorvex(const QModelIndex& index);
    void on_list_sorvex_itemEntered(QTreeWidgetItem* item, int column);
    void on_list_sorvex_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void on_list_sorvex_itemClicked(QTreeWidgetItem* item, int column);
    void on_list_pc_itemClicked(QTreeWidgetItem* item, int column);
    void on_list_wd_itemClicked(QTreeWidgetItem* item, int column);
    void on_button_save_clicked();
    bool on_button_browse_clicked();
    bool ungrey_editor_buttons(bool enable);
    bool on_button_firmware_clicked();
    bool on_button_backup2_clicked();
    bool on_button_send2_clicked();
    void connection_acked();
    void update_unanswered();

private:
    // Tests reach the window's private steps through this.
    friend struct sorvex_gui_test_access;

    // Connection state and controls.
    bool backup_ungrey_editor_buttons(bool enable);
    void disconnect_action();
    void unable_to_connect();
    // The opening sequence shared by the port workflows, up to the
    // workflow's own questions: a port to use, or nothing when the press only
    // closed a connection, no port was usable or the user cancelled.
    std::optional<serial_port_entry> begin_port_workflow();
    // Binds the chosen port right before the first message.
    void bind_port(const serial_port_entry& port);
    // The binding up to the writer: the reader is bound by the caller.
    void bind_port_for_writing(const serial_port_entry& port);
    // A message of the instrument that a status byte other than F7 cut short:
    // the running workflow fails if it was, or could be, its answer. The
    // editor page's; each page installs its own.
    void on_message_interrupted(sysex_parser::sysex_command command);

    // Serial port choice.
    std::optional<serial_port_entry> checkForPort();
    std::optional<std::tuple<serial_port_entry, QString>> checkForPortAndFile();

    // Start-up.
    void seed_first_start(const QString& shipped_factory, const QString& shipped_initial);
    void load_working_directory(const QString& shipped_factory);
    // Rebuilds the computer library from the documents folder in a worker;
    // the items are made on the GUI thread when it has finished. With
    // `wait`, returns only then; otherwise the editor controls are enabled
    // again when it has.
    void rescan_library(bool wait);

    // Editor-page backup.
    void init_preset_handlers();
    void on_preset_export_start();
    void on_preset_export_data(zentorix::writable_byte_span bytes);
    void on_preset_export_end();
    void on_preset_export_request_nacked();
    void request_next();
    // Writes a received preset into the scratch folder of backup_replacement
    // (and its second copy into the drafts); false when it cannot be written.
    bool preset_to_text(proto::Preset& preset);
    bool do_you_care_for_last_export_import(QString path);
    void set_last_export_file(QString path);
    std::optional<QString> get_last_export_file();
    QString get_last_import_v2_file();
    // Ends a backup that cannot go on: the box, the device list back to its
    // skeleton, the controls back and the port closed.
    void abandon_backup(const QString& title, const QString& text, const QString& extra);
    void finish_backup();
    // Settles the folder of a backup that ends without its last preset: an
    // earlier backup in it stays as it was (true), a folder that held none
    // keeps what has arrived.
    bool settle_backup_folder();
    // As settle_backup_folder, for a backup that failed: when nothing had
    // arrived, a new folder does not appear at all.
    bool settle_failed_backup_folder();
    // A backup that the line's going ended waits only for its time-out: a
    // workflow that starts before it comes stops it, and the backup's folder
    // is settled then, before the new workflow looks at any folder.
    void settle_cut_off_backup();
    // After an earlier backup was kept: the device list and the folder's
    // library item named the presets that were not, so both go back.
    void show_kept_backup();

    // Sending the working directory.
    void on_preset_import_succeeded();
    void on_preset_import_failed();
    void send_preset(std::size_t index);
    // Ends a send that cannot be trusted: the box says why.
    void abandon_send(const QString& why);
    // Writes the presets as a bank set folder at `folder`, replacing whatever
    // it held once every file is written. False when a folder or a preset
    // file could not be written; `folder` is then as it was.
    template <typename T> bool save_a_batch(const T& batch, QString folder);

    // The answer to the preset in flight has come.
    void import_answered();
    // After `answered` presets were answered: the next one goes out, or,
    // after the last, the wait for the line to stay quiet starts.
    void send_next_or_wait(std::size_t answered);

    // The updater page's listeners, installed while that page is shown.
    void init_preset_handlers2();
    void on_preset_export_end_updater();
    void on_preset_export_request_nacked_updater();
    void on_preset_import_succeeded_updater();
    void on_preset_import_failed_updater();
    // The updater page's counterpart of on_message_interrupted.
    void on_message_interrupted_updater(sysex_parser::sysex_command command);

    // The updater page's three buttons and the page toggler, which its
    // backup and its restore hold while they run.
    void ungrey_updater_buttons(bool enable);

    // Updater-page backup.
    void backup_visuals();
    void finish_dated_backup();
    // Ends a dated backup that cannot go on: "BACKUP FAILED", and a box
    // saying why when `why` is not empty. A new folder keeps what arrived;
    // none appears when nothing had.
    void fail_dated_backup(const QString& why);

    // Restoring from the updater page.
    // The factory set shipped with the program, which RESTORE sends when no
    // backup was made.
    static QString shipped_factory();
    // The updater buttons back and the connection closed, with `outcome`
    // in the updater page's information box.
    void end_restore(const QString& outcome);

    // Window events: the hover help, deleting library entries, the trees'
    // clicks and the questions asked when the window closes during work.
    void connect_window_events();
    // The page toggler's caption while the editor page is shown.
    static QString editor_page_caption();
    void delete_pc_item(QTreeWidgetItem* item);
    // Whether a transfer, a save, an import or a folder worker runs: the
    // library's entries and folders may then be in use.
    bool is_any_work_running() const;
    // Installed by closeEvent once quitting during work is confirmed: the
    // answer that is still handled only closes the connection.
    void on_preset_export_end_closing_backup();
    void on_preset_import_succeeded_closing_work();
    void on_preset_export_end_closing_work();
    void on_preset_import_succeeded_closing_restore();
    static void block_gui_thread(std::chrono::milliseconds pause);
    // Firmware update.
    void init_firmware_handlers();
    // The update's bounded waits, the notice's timer and the watch on the
    // image's write.
    void init_firmware_waits();
    void on_connection_request_acked();
    void on_firmware_update_request_acked();
    void on_firmware_update_request_nacked();
    void on_firmware_update_succeeded();
    void on_firmware_update_failed();
    void send_firmware();
    // The first step of every port button: closes a connection that an
    // update left open, ending the update when one still runs.
    void close_firmware_connection();
    // Whether an update request or the image is out and its answer awaited.
    bool update_running() const;
    // The updater buttons back and the action ended, with `outcome` shown
    // when it is not empty.
    void end_update_attempt(const QString& outcome);
    // Ends an attempt whose image did not go out whole, or whose answer never
    // came, closing the connection.
    void fail_update(const QString& text);
    // The working directory keeps the presets the user arranged: whether it
    // shows presets of `folder`; keeping them in the drafts before `leaving`
    // is replaced or removed (false, after a box, when they could not be:
    // `leaving` must then stay); pointing it at a set just saved.
    bool working_directory_uses(const QString& folder);
    bool keep_working_directory_out_of(const QString& leaving);
    void point_working_directory_at(const QStringList& saved);
    // Runs `first` (when given) in a new worker thread kept in `slot`, then,
    // unless it returned false, the scan of the documents folder, and waits;
    // the scan replaces the library's items. The editor controls stay
    // disabled until the calling slot has returned to the event loop.
    void rescan_and_wait(QPointer<QThread>& slot, std::function<bool()> first = {});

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
    // The running backup, written beside backupFolder until it is complete.
    std::unique_ptr<folder_replacement> backup_replacement;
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
    QTimer* wait_to_confirm = nullptr;
    communication_states comm_state = communication_states::not_connected;
    QTreeWidgetItem* parent_on_pc = nullptr;

    // The answer the running workflow waits for: any other answer of the
    // instrument (unrequested, duplicated or late) is not acted on.
    enum class awaited_answer {
        nothing,
        preset_export,
        preset_import,
        updater_export,
        updater_import,
        connection_ack,
        update_acceptance,
        update_report,
    };
    awaited_answer awaited = awaited_answer::nothing;
    // reader.reads() when the request went out: what was read by then (a
    // copy of the previous answer that came with it) is no answer to it.
    std::uint64_t request_read = 0;
    // An answer the instrument still owes to a request nobody waits for any
    // more (a cancelled backup's, when the next workflow starts on the port
    // left open for it): it comes before the new request's and is dropped.
    awaited_answer stale_answer = awaited_answer::nothing;
    // Whether both wait for the same message of the instrument: each page
    // has kinds of its own for the same answers.
    static bool same_message(awaited_answer a, awaited_answer b);
    void await(awaited_answer answer);
    // Whether the message now being parsed is the answer awaited. Ask once
    // per message: a stale answer is used up by the asking.
    bool answers(awaited_answer answer);
    // Whether the send whose answers are of kind `import` (the editor page's
    // or the updater page's) waits for an answer or for the line to stay
    // quiet after the last one.
    bool sending(awaited_answer import) const;
    // An answer to no preset in flight, heard by the listener of the page
    // whose answers are of kind `import`: from there on answers and presets
    // may have come apart, so that page's send fails rather than trust them.
    void reject_stray_import_answer(awaited_answer import);
    // Whether a message cut short was the answer that the backup of the page
    // shown awaited; that page's send fails at once when its answer may have
    // been cut short.
    bool backup_answer_cut_short(sysex_parser::sysex_command command, bool updater_page);
    bool receiving_export = false;
    // Whether the transfer that runs, or ran last, is the updater page's:
    // its backup and its restore take the editor page's steps, await answers
    // of their own page's kinds and end with their own page's texts.
    bool updater_transfer = false;
    // An answer that has begun but stops arriving fails like one that never
    // came: each stretch of received bytes winds the backup's timer again.
    QElapsedTimer since_backup_timer_wound;

    // True while the updater page is shown.
    bool page = false;
    // The pause before a window closes whose work the user chose to leave;
    // replaceable so that tests need not sit through it.
    std::function<void(std::chrono::milliseconds)> closing_pause = &sorvex_gui::block_gui_thread;
    // The firmware update's bounded waits: the instrument's answer to the
    // update request (the user confirms on the instrument), then its report
    // after the image.
    QTimer* wait_for_sorvex = nullptr;
    // Hides the verification notice.
    QTimer* notice_timer = nullptr;
    // What time it is, for the name of a dated backup; replaceable so that
    // tests can make two backups in one minute, or in two.
    std::function<QDateTime()> now = &QDateTime::currentDateTime;
    // How long the instrument took to answer a preset, at most, in this send.
    QElapsedTimer since_preset_sent;
    qint64 longest_answer_ms = 0;
};
