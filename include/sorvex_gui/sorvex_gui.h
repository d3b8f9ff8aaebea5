#pragma once

#include "preset.pb.h"
#include "sorvex_gui/connect/reader.h"
#include "sorvex_gui/connect/serial_ports.h"
#include "sorvex_gui/connect/writer.h"
#include "sorvex_gui/info_box.h"
#include "sorvex_gui/lists/list_fill.h"
#include "sorvex_gui/message_box.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QMainWindow>
#include <QPointer>
#include <QSerialPort>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

class QMessageBox;
class QThread;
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

    // Copies the preset files of `source`, keeping its non-empty sub-folders,
    // into destination + "/" + the source's own name. True when a preset file
    // was met and its copy attempted.
    static bool cp_dir(QString source, QString destination);

public slots:
    void connection_err(QSerialPort::SerialPortError err);

private slots:
    bool ungrey_editor_buttons(bool enable);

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

    // Serial port choice.
    std::optional<serial_port_entry> checkForPort();
    std::optional<std::tuple<serial_port_entry, QString>> checkForPortAndFile();

    // Start-up.
    void seed_first_start(const QString& shipped_factory, const QString& shipped_initial);
    void load_working_directory(const QString& shipped_factory);
    void start_library_scan();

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
};
