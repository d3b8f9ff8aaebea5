// The updater page's UPDATE: the firmware image carried in the program's
// resources into the instrument. The user confirms twice, here (every preset
// will be erased) and on the instrument's own screen. The connection stays
// open afterwards; the next press of any port button only closes it.
#include "sorvex_gui/sorvex_gui.h"

#include "sorvex_gui/connect/firmware_image.h"
#include "sorvex_gui/connect/transfer_limits.h"
#include "ui_mainwindow.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

namespace {

using message = transfer_session::message;
using verdict = transfer_session::verdict;
using wait = transfer_session::wait;

// Why the instrument refuses an image with this fault; empty for none.
QString refusal_reason(firmware_image::fault fault)
{
    switch (fault) {
    case firmware_image::fault::checksum:
        return QStringLiteral("THE FIRMWARE'S CHECKSUM IS WRONG");
    case firmware_image::fault::malformed:
        return QStringLiteral("THE FIRMWARE IMAGE IS MALFORMED");
    case firmware_image::fault::none:
        break;
    }
    return QString();
}

} // namespace

void sorvex_gui::init_firmware_handlers()
{
    sysex_parser& parser = reader.message_handler;
    parser.set_firmware_update_request_acked_listener(
        [this] { on_firmware_update_request_acked(); });
    parser.set_firmware_update_request_nacked_listener(
        [this] { on_firmware_update_request_nacked(); });
    parser.set_firmware_update_succeeded_listener([this] { on_firmware_update_succeeded(); });
    parser.set_firmware_update_failed_listener([this] { on_firmware_update_failed(); });
}

void sorvex_gui::watch_image_write()
{
    // The port buffers the image and sends it from the event loop. Only once
    // its last byte has been written is a report of the instrument a verdict
    // on the whole image. That is looked at whenever bytes arrive, before the
    // reader parses them (it connects to the port later, at each binding):
    // the port tells of its last write only on a later turn of the event
    // loop, by which time the instrument's report may be in.
    connect(m_serial, &QSerialPort::readyRead, this, [this] {
        if (comm_state == communication_states::update_acked
            && session.waits_for() == wait::image_out && m_serial->bytesToWrite() == 0)
            session.image_sent(reader.reads());
    });
    // The instrument would never answer an image that stopped short.
    connect(m_serial, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError err) {
        if (err == QSerialPort::WriteError && comm_state == communication_states::update_acked
            && session.update_running())
            fail_update(QStringLiteral("THE FIRMWARE COULD NOT BE SENT"));
    });
}

bool sorvex_gui::on_button_firmware_clicked()
{
    // An image that cannot be sent is found before the instrument is asked
    // anything, and before the user is.
    if (comm_state == communication_states::not_connected && firmware_bin.isEmpty()) {
        message_box_core(QStringLiteral("ERROR"), QStringLiteral("THE FIRMWARE COULD NOT BE SENT"),
            QStringLiteral("THE PROGRAM CARRIES NO FIRMWARE IMAGE"))
            ->exec();
        return false;
    }
    const auto port = begin_port_workflow();
    if (!port)
        return false;
    session.begin(transfer_session::transfer::firmware_update);
    // The request goes out before the reader listens; its answer waits in
    // the port until then.
    if (!bind_port_for_writing(*port)) {
        fail_update(cannot_open(*port));
        return false;
    }
    writer.write_sysex(writer_t::connection_request);
    session.asked_connection(reader.reads());
    reader.set_port(m_serial);
    wait_to_update->start(transfer_limits::connection_decision);
    return true;
}

void sorvex_gui::on_connection_request_acked()
{
    // Only an acknowledgement of our own requests opens the connection: a
    // stray one during a preset workflow would turn its next press into a
    // close. A late one, after "CONNECTION REJECTED!", still counts.
    if (session.heard(shown_page(), message::connection_ack, reader.message_began_in())
        != verdict::answer)
        return;
    if (comm_state == communication_states::not_connected)
        comm_state = communication_states::connection_acked;
}

void sorvex_gui::connection_acked()
{
    wait_to_update->stop();
    if (comm_state != communication_states::connection_acked) {
        message_box_core(QStringLiteral("ERROR"), QStringLiteral("CONNECTION REJECTED!"), QString())
            ->exec();
        comm_state = communication_states::not_connected;
        session.connection_rejected();
        return;
    }
    // Acknowledged: nothing the instrument sends from here on is taken for
    // an acceptance until the update request is out.
    session.connection_decided();
    const bool erase = message_box_executor_2choices(QStringLiteral("ARE YOU SURE?"),
        QStringLiteral("THIS ACTION WILL ERASE ALL YOUR PRESETS\nARE YOU SURE? "), QString());
    // The instrument may have gone away while the question was open.
    if (!erase || comm_state == communication_states::not_connected) {
        session.end();
        unable_to_connect();
        return;
    }
    active_info_box.take_notification_action(QString(), QStringLiteral("FIRMWARE\nUPDATING"));
    send_firmware();
}

void sorvex_gui::send_firmware()
{
    writer.write_sysex(writer_t::firmware_update_request);
    session.asked_update(reader.reads());
    wait_for_sorvex->start(transfer_limits::update_acceptance);
    active_info_box.take_important_action(QStringLiteral("WORK IN PROGRESS"), true);
    // The page toggler too: nothing the user can press may cut the image
    // short, and the editor page's port buttons would close its connection.
    ungrey_updater_buttons(false);

    lookSorvexBox->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    lookSorvexBox->setStyleSheet(box_style_sheet());
    lookSorvexBox->setFont(usuzi);
    lookSorvexBox->setWindowTitle(QStringLiteral("CONFIGURATION"));
    lookSorvexBox->setText(QStringLiteral("VERIFICATION ON SORVEX'S SCREEN"));
    lookSorvexBox->setStandardButtons(QMessageBox::Ok);
    QAbstractButton* ok = lookSorvexBox->button(QMessageBox::Ok);
    ok->setFont(usuzi);
    lookSorvexBox->setDefaultButton(QMessageBox::Ok);
    ok->setText(QStringLiteral("OK"));
    lookSorvexBox->setModal(false);
    lookSorvexBox->show();
    // One timer for every notice: an earlier attempt's cannot hide this one.
    notice_timer->start(transfer_limits::verification_notice);
}

void sorvex_gui::on_firmware_update_request_acked()
{
    // Only the answer to this attempt's own update request sends the image:
    // never after the user declined, nor twice.
    if (comm_state != communication_states::connection_acked
        || session.heard(shown_page(), message::update_answer, reader.message_began_in())
            != verdict::answer)
        return;
    notice_timer->stop();
    lookSorvexBox->hide();
    comm_state = communication_states::update_acked;
    session.image_going_out();
    wait_for_sorvex->start(transfer_limits::update_report);
    // The image itself, never a buffer that the preset listeners share.
    if (!writer.write(firmware_bin))
        fail_update(QStringLiteral("THE FIRMWARE COULD NOT BE SENT"));
}

void sorvex_gui::on_firmware_update_request_nacked()
{
    if (session.heard(shown_page(), message::update_answer, reader.message_began_in())
        != verdict::answer)
        return;
    wait_for_sorvex->stop();
    notice_timer->stop();
    lookSorvexBox->hide();
    message_box_core(QStringLiteral("SORVEX REJECTED"),
        QStringLiteral("SORVEX REJECTED THE NEW FIRMWARE!"), QString())
        ->exec();
    finish_update(QString());
}

void sorvex_gui::on_firmware_update_succeeded()
{
    if (comm_state != communication_states::update_acked
        || session.heard(shown_page(), message::update_report, reader.message_began_in())
            != verdict::answer)
        return;
    finish_update(QStringLiteral("UPDATE SUCCEEDED"));
    comm_state = communication_states::connection_acked;
}

void sorvex_gui::on_firmware_update_failed()
{
    if (comm_state != communication_states::update_acked
        || session.heard(shown_page(), message::update_report, reader.message_began_in())
            != verdict::answer)
        return;
    finish_update(QStringLiteral("UPDATE FAILED"));
    comm_state = communication_states::connection_acked;
    // The instrument's report carries no reason, but an image that the
    // instrument cannot take is refused for what is wrong with it. One that
    // checks out failed for a reason the report does not give.
    const QString why = refusal_reason(firmware_image::check(firmware_bin));
    if (!why.isEmpty())
        message_box_core(QStringLiteral("ERROR"), QStringLiteral("UPDATE FAILED"), why)->exec();
}

void sorvex_gui::update_unanswered()
{
    if (comm_state == communication_states::connection_acked
        && session.waits_for() == wait::update_acceptance)
        fail_update(QStringLiteral("SORVEX DID NOT ANSWER\nTHE FIRMWARE WAS NOT SENT"));
    else if (comm_state == communication_states::update_acked && session.update_running())
        fail_update(QStringLiteral("SORVEX DID NOT REPORT THE RESULT\nCHECK SORVEX'S SCREEN"));
}

void sorvex_gui::finish_update(const QString& outcome)
{
    session.end();
    wait_for_sorvex->stop();
    notice_timer->stop();
    lookSorvexBox->hide();
    ungrey_updater_buttons(true);
    active_info_box.finish(info_box::state::action);
    if (!outcome.isEmpty())
        active_info_box.take_notification_action(QString(), outcome);
}

void sorvex_gui::fail_update(const QString& why)
{
    finish_update(QStringLiteral("UPDATE FAILED"));
    disconnect_action();
    message_box_core(QStringLiteral("ERROR"), why, QString())->exec();
}

void sorvex_gui::close_firmware_connection()
{
    // A decision still pending belongs to the connection closed now.
    wait_to_update->stop();
    if (session.update_running())
        finish_update(QString());
    comm_state = communication_states::not_connected;
    disconnect_action();
}
