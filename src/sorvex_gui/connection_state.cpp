// What the port workflows share: the editor controls, opening and closing the
// connection, and the reaction to the instrument going away.
#include "sorvex_gui/sorvex_gui.h"

#include "ui_mainwindow.h"

#include <QMessageBox>
#include <QTimer>
#include <QTreeWidgetItemIterator>

namespace {

void set_items_enabled(QTreeWidget& tree, bool enable)
{
    const QBrush foreground = enable ? QBrush(QColor(45, 204, 211)) : QBrush(Qt::gray);
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        QTreeWidgetItem* item = *it;
        item->setFlags(
            enable ? item->flags() | Qt::ItemIsEnabled : item->flags() & ~Qt::ItemIsEnabled);
        item->setForeground(0, foreground);
    }
}

// The name a port chosen by `name` goes by once set on a QSerialPort, which
// keeps a path below /dev as the rest of it.
QString port_name_of(const QString& name)
{
    QSerialPort port;
    port.setPortName(name);
    return port.portName();
}

void enable_and_repaint(QWidget* widget, bool enable)
{
    widget->setEnabled(enable);
    widget->repaint();
}

} // namespace

bool sorvex_gui::ungrey_editor_buttons(bool enable)
{
    ui->list_wd->set_editable(enable);
    for (QWidget* button : {ui->button_toggler, ui->button_send, ui->button_save, ui->button_browse,
             ui->button_backup})
        enable_and_repaint(button, enable);
    set_items_enabled(*ui->list_wd, enable);
    return true;
}

bool sorvex_gui::backup_ungrey_editor_buttons(bool enable)
{
    ui->list_wd->set_editable(enable);
    for (QWidget* button : {ui->button_toggler, ui->button_send, ui->button_save})
        enable_and_repaint(button, enable);
    ui->button_backup->setText(enable ? QStringLiteral("BACKUP") : QStringLiteral("CANCEL"));
    ui->button_backup->repaint();
    enable_and_repaint(ui->button_browse, enable);
    ui->label->setText(enable ? QStringLiteral(" ") : QStringLiteral("RECEIVING PRESET:\n1/256"));
    ui->label->repaint();
    set_items_enabled(*ui->list_wd, enable);
    return true;
}

void sorvex_gui::disconnect_action()
{
    if (!m_serial)
        return;
    writer.deactivate();
    reader.deactivate();
    m_serial->close();
    session.line_closed();
    // No answer ends on a closed line; a backup's own time-out ends it.
    wait_for_export_end->stop();
    comm_state = communication_states::not_connected;
    // This is the one place a backup is cut off: whatever comes next finds
    // the presets it received where they belong.
    settle_cut_off_backup();
}

void sorvex_gui::connection_err(QSerialPort::SerialPortError err)
{
    // A line whose other end hung up reports no resource error, only a read
    // error, again and again for as long as the port stays open: it is gone
    // all the same.
    const bool gone = err == QSerialPort::ResourceError
        || (err == QSerialPort::ReadError && serial_ports::hung_up(*m_serial));
    if (!gone)
        return;
    active_info_box.finish(info_box::state::action);
    disconnect(m_serial, &QSerialPort::errorOccurred, this, &sorvex_gui::connection_err);
    // Closed before the box, which a hung-up line would otherwise keep busy.
    disconnect_action();
    // The time-outs run on and end their workflows, but a send that only
    // waited for the line to stay quiet can no longer be confirmed, and an
    // update can no longer be confirmed on the instrument.
    wait_to_confirm->stop();
    notice_timer->stop();
    lookSorvexBox->hide();
    ungrey_editor_buttons(true);
    for (QWidget* button : {ui->button_firmware, ui->button_send2, ui->button_backup2})
        button->setEnabled(true);
    backup_ungrey_editor_buttons(true);
    message_box_core(QStringLiteral("ERROR"), QStringLiteral("SORVEX DISCONNECTED"), QString())
        ->exec();
}

sorvex_gui::listener_page sorvex_gui::shown_page() const
{
    return page ? listener_page::updater : listener_page::editor;
}

void sorvex_gui::on_message_interrupted(listener_page heard_on, sysex_parser::sysex_command command)
{
    using sysex_command = sysex_parser::sysex_command;
    using message = transfer_session::message;
    using verdict = transfer_session::verdict;
    const std::uint64_t began_in = reader.message_began_in();
    switch (command) {
    case sysex_command::preset_export:
    case sysex_command::preset_export_request_nacked: {
        const auto what = command == sysex_command::preset_export ? message::preset_export
                                                                  : message::export_refused;
        if (what == message::preset_export)
            wait_for_export_end->stop();
        // A backup's answer that broke off fails it like a refusal.
        const verdict heard = session.cut_short(heard_on, what, began_in);
        if (heard == verdict::answer || heard == verdict::stray)
            fail_receiving(QString());
        return;
    }
    case sysex_command::preset_import_succeeded:
    case sysex_command::preset_import_failed:
        if (session.cut_short(heard_on, message::import_answer, began_in) == verdict::stray)
            fail_sending(QStringLiteral("AN ANSWER OF SORVEX WAS CUT SHORT"));
        return;
    default:
        return;
    }
}

void sorvex_gui::unable_to_connect()
{
    message_box_core(QStringLiteral("ERROR"), QStringLiteral("SORVEX NOT CONNECTED!"), QString())
        ->exec();
}

std::optional<serial_port_entry> sorvex_gui::begin_port_workflow()
{
    // A press of any port button during or after a firmware-update connection
    // only closes that connection.
    if (comm_state != communication_states::not_connected) {
        close_firmware_connection();
        return std::nullopt;
    }
    const auto port = checkForPort();
    if (!port) {
        unable_to_connect();
        return std::nullopt;
    }
    if (port->name.isEmpty())
        return std::nullopt;
    return port;
}

bool sorvex_gui::bind_port(const serial_port_entry& port)
{
    if (!bind_port_for_writing(port))
        return false;
    reader.set_port(m_serial);
    return true;
}

bool sorvex_gui::bind_port_for_writing(const serial_port_entry& port)
{
    // A time-out belongs to the workflow that started it. One still running
    // for a workflow that the instrument's going away ended would otherwise
    // end this one: close its connection, or remove the folder it writes.
    for (QTimer* timer : transfer_timers())
        timer->stop();
    // The port the user chose, never one that an earlier workflow left open
    // (a cancelled backup's, a rejected update's): that one is closed first,
    // and nothing it still owed will come.
    if (m_serial->isOpen() && m_serial->portName() != port_name_of(port.name)) {
        writer.deactivate();
        reader.deactivate();
        m_serial->close();
        session.line_replaced();
    }
    connect(m_serial, &QSerialPort::errorOccurred, this, &sorvex_gui::connection_err,
        Qt::UniqueConnection);
    bound_port_name = port.name;
    if (!m_serial->isOpen()) {
        m_serial->setPortName(port.name);
        if (!m_serial->open(QIODevice::ReadWrite))
            return false;
    }
    // Whatever the instrument wrote while the port was closed (a late answer
    // to a request that timed out) belongs to no workflow that runs now.
    m_serial->clear(QSerialPort::Input);
    session.line_opened();
    writer.set_port(m_serial);
    return true;
}

QString sorvex_gui::cannot_open(const serial_port_entry& port) const
{
    return QStringLiteral("CANNOT OPEN ") + port.name + QLatin1Char('\n')
        + m_serial->errorString().toUpper();
}
