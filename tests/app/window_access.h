#pragma once

#include "sorvex_gui/sorvex_gui.h"
#include "ui_mainwindow.h"

#include <QMessageBox>
#include <QSerialPort>
#include <QThread>

#include <array>

// The window's private steps and state, for tests.
struct sorvex_gui_test_access {
    static Ui::sorvex& ui(sorvex_gui& w) { return *w.ui; }
    static QSerialPort& port(sorvex_gui& w) { return *w.m_serial; }
    static reader_t& reader(sorvex_gui& w) { return w.reader; }
    static info_box& active_box(sorvex_gui& w) { return w.active_info_box; }
    static communication_states& comm_state(sorvex_gui& w) { return w.comm_state; }
    static QString data_folder(const sorvex_gui& w) { return w.dataFolder; }
    static const QByteArray& firmware(const sorvex_gui& w) { return w.firmware_bin; }
    static QString last_combo_box(const sorvex_gui& w) { return w.last_combo_box; }
    static void set_last_combo_box(sorvex_gui& w, const QString& name) { w.last_combo_box = name; }

    static bool ungrey_editor_buttons(sorvex_gui& w, bool enable)
    {
        return w.ungrey_editor_buttons(enable);
    }
    static bool backup_ungrey_editor_buttons(sorvex_gui& w, bool enable)
    {
        return w.backup_ungrey_editor_buttons(enable);
    }
    static void disconnect_action(sorvex_gui& w) { w.disconnect_action(); }
    static bool bind_port(sorvex_gui& w, const serial_port_entry& port)
    {
        return w.bind_port(port);
    }
    static std::optional<serial_port_entry> begin_port_workflow(sorvex_gui& w)
    {
        return w.begin_port_workflow();
    }
    static std::optional<serial_port_entry> checkForPort(sorvex_gui& w) { return w.checkForPort(); }
    static std::optional<std::tuple<serial_port_entry, QString>> checkForPortAndFile(sorvex_gui& w)
    {
        return w.checkForPortAndFile();
    }
    static bool worker_running(const sorvex_gui& w) { return w.worker && w.worker->isRunning(); }
    // IMPORT's worker.
    static bool worker2_running(const sorvex_gui& w) { return w.worker2 && w.worker2->isRunning(); }

    // The workflows' state, and their listeners, for tests that wrap a
    // listener to look at the window after each answer.
    static std::uint16_t current_preset_id(const sorvex_gui& w) { return w.current_preset_id; }
    static bool receiving_export(const sorvex_gui& w) { return w.session.collecting(); }
    static const QByteArray& current_msg(const sorvex_gui& w) { return w.current_msg; }
    static void on_preset_export_end(sorvex_gui& w) { w.on_preset_export_end(); }
    static void on_preset_import_succeeded(sorvex_gui& w) { w.on_preset_import_succeeded(); }
    // Puts the editor page's own listeners back.
    static void init_preset_handlers(sorvex_gui& w) { w.init_preset_handlers(); }

    // Window events: the passive box, the work that holds deletes back, the
    // transfer session (which transfer runs, and what it awaits), the
    // library rescan and the closing pause.
    static info_box& passive_box(sorvex_gui& w) { return w.passive_info_box; }
    static bool is_any_work_running(const sorvex_gui& w) { return w.is_any_work_running(); }
    static bool folder_work_running(const sorvex_gui& w) { return w.folder_work_running(); }
    static transfer_session& session(sorvex_gui& w) { return w.session; }
    static const transfer_session& session(const sorvex_gui& w) { return w.session; }
    // The timers that run for a transfer: none runs while the window is idle.
    static std::array<QTimer*, 6> transfer_timers(const sorvex_gui& w)
    {
        return w.transfer_timers();
    }

    static void rescan_library(sorvex_gui& w) { w.rescan_library(true); }
    // How many of other tools' preset files the library's scans remember.
    static int library_names(const sorvex_gui& w) { return w.library_names.size(); }
    // A rescan that nobody waits for, as a completed backup starts.
    static void start_rescan(sorvex_gui& w) { w.rescan_library(false); }
    static void set_closing_pause(sorvex_gui& w, std::function<void(std::chrono::milliseconds)> f)
    {
        w.closing_pause = std::move(f);
    }
    static bool page(const sorvex_gui& w) { return w.page; }
    // The firmware update's notice, and its image and the shared buffer, for
    // tests of what is written.
    static QMessageBox& look_sorvex_box(sorvex_gui& w) { return *w.lookSorvexBox; }
    static void set_firmware(sorvex_gui& w, const QByteArray& image) { w.firmware_bin = image; }
    static void set_current_msg(sorvex_gui& w, const QByteArray& bytes) { w.current_msg = bytes; }
    // The updater page's listeners, and the clock that names a dated backup.
    static void on_preset_export_end_updater(sorvex_gui& w) { w.on_preset_export_end_updater(); }
    static void on_preset_import_succeeded_updater(sorvex_gui& w)
    {
        w.on_preset_import_succeeded_updater();
    }
    static void set_clock(sorvex_gui& w, std::function<QDateTime()> now) { w.now = std::move(now); }
};
