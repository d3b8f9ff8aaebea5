// The updater page's UPDATE: the firmware image carried in the program's
// resources into the instrument. The user confirms twice, here (every preset
// will be erased) and on the instrument's own screen. The connection stays
// open afterwards; the next press of any port button only closes it.
#include "sorvex_gui/sorvex_gui.h"

#include "ui_mainwindow.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

namespace {

// The instrument acknowledges the connection request at once when it is in
// its update mode; the decision waits this long whatever it answered.
constexpr int decision_delay_ms = 1000;
constexpr int notice_ms = 20000;
// The user confirms the update on the instrument, which may take a while.
constexpr int acceptance_timeout_ms = 60 * 1000;
// Receiving and installing the image takes the instrument minutes at most.
constexpr int report_timeout_ms = 10 * 60 * 1000;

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

void sorvex_gui::init_firmware_waits()
{
    wait_for_sorvex = new QTimer(this);
    wait_for_sorvex->setObjectName(QStringLiteral("wait_for_sorvex"));
    wait_for_sorvex->setSingleShot(true);
    connect(wait_for_sorvex, &QTimer::timeout, this, &sorvex_gui::update_unanswered);

    notice_timer = new QTimer(this);
    notice_timer->setObjectName(QStringLiteral("notice_timer"));
    notice_timer->setSingleShot(true);
    connect(notice_timer, &QTimer::timeout, lookSorvexBox, &QWidget::hide);

    // The port buffers the whole image and sends it from the event loop: a
    // write that breaks off on the way is reported only here. The instrument
    // would never answer an image that stopped short.
    connect(m_serial, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError err) {
        if (err == QSerialPort::WriteError && comm_state == communication_states::update_acked
            && awaited == awaited_answer::update_report)
            fail_update(QStringLiteral("THE FIRMWARE COULD NOT BE SENT"));
    });
}

bool sorvex_gui::on_button_firmware_clicked()
{
    const auto port = begin_port_workflow();
    if (!port)
        return false;
    // The request goes out before the reader listens; its answer waits in
    // the port until then.
    bind_port_for_writing(*port);
    writer.write_sysex(writer_t::connection_request);
    await(awaited_answer::connection_ack);
    reader.set_port(m_serial);
    wait_to_update->start(decision_delay_ms);
    return true;
}

void sorvex_gui::on_connection_request_acked()
{
    // Only our own request's acknowledgement opens the connection: a stray
    // one during a preset workflow would turn its next press into a close.
    // A late one, after "CONNECTION REJECTED!", still counts.
    if (!answers(awaited_answer::connection_ack))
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
        return;
    }
    // Acknowledged: nothing the instrument sends from here on is taken for
    // an acceptance until the update request is out.
    awaited = awaited_answer::nothing;
    const bool erase = message_box_executor_2choices(QStringLiteral("ARE YOU SURE?"),
        QStringLiteral("THIS ACTION WILL ERASE ALL YOUR PRESETS\nARE YOU SURE? "), QString());
    // The instrument may have gone away while the question was open.
    if (!erase || comm_state == communication_states::not_connected) {
        unable_to_connect();
        return;
    }
    active_info_box.take_notification_action(QString(), QStringLiteral("FIRMWARE\nUPDATING"));
    send_firmware();
}

void sorvex_gui::send_firmware()
{
    writer.write_sysex(writer_t::firmware_update_request);
    await(awaited_answer::update_acceptance);
    wait_for_sorvex->start(acceptance_timeout_ms);
    active_info_box.take_important_action(QStringLiteral("WORK IN PROGRESS"), true);
    for (QWidget* button : {ui->button_firmware, ui->button_send2, ui->button_backup2})
        button->setEnabled(false);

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
    notice_timer->start(notice_ms);
}

void sorvex_gui::on_firmware_update_request_acked()
{
    // Only the answer to this attempt's own update request sends the image:
    // never after the user declined, nor twice.
    if (comm_state != communication_states::connection_acked
        || !answers(awaited_answer::update_acceptance))
        return;
    notice_timer->stop();
    lookSorvexBox->hide();
    comm_state = communication_states::update_acked;
    await(awaited_answer::update_report);
    wait_for_sorvex->start(report_timeout_ms);
    // The image itself, never a buffer that the preset listeners share.
    if (firmware_bin.isEmpty() || !writer.write(firmware_bin))
        fail_update(QStringLiteral("THE FIRMWARE COULD NOT BE SENT"));
}

void sorvex_gui::on_firmware_update_request_nacked()
{
    if (!answers(awaited_answer::update_acceptance))
        return;
    awaited = awaited_answer::nothing;
    wait_for_sorvex->stop();
    notice_timer->stop();
    lookSorvexBox->hide();
    message_box_core(QStringLiteral("SORVEX REJECTED"),
        QStringLiteral("SORVEX REJECTED THE NEW FIRMWARE!"), QString())
        ->exec();
    end_update_attempt(QString());
}

void sorvex_gui::on_firmware_update_succeeded()
{
    if (comm_state != communication_states::update_acked || !answers(awaited_answer::update_report))
        return;
    end_update_attempt(QStringLiteral("UPDATE SUCCEEDED"));
    comm_state = communication_states::connection_acked;
}

void sorvex_gui::on_firmware_update_failed()
{
    if (comm_state != communication_states::update_acked || !answers(awaited_answer::update_report))
        return;
    end_update_attempt(QStringLiteral("UPDATE FAILED"));
    comm_state = communication_states::connection_acked;
}

void sorvex_gui::update_unanswered()
{
    if (comm_state == communication_states::connection_acked
        && awaited == awaited_answer::update_acceptance)
        fail_update(QStringLiteral("SORVEX DID NOT ANSWER\nTHE FIRMWARE WAS NOT SENT"));
    else if (comm_state == communication_states::update_acked
        && awaited == awaited_answer::update_report)
        fail_update(QStringLiteral("SORVEX DID NOT REPORT THE RESULT\nCHECK SORVEX'S SCREEN"));
}

bool sorvex_gui::update_running() const
{
    return awaited == awaited_answer::update_acceptance || awaited == awaited_answer::update_report;
}

void sorvex_gui::end_update_attempt(const QString& outcome)
{
    awaited = awaited_answer::nothing;
    wait_for_sorvex->stop();
    notice_timer->stop();
    lookSorvexBox->hide();
    for (QWidget* button : {ui->button_firmware, ui->button_send2, ui->button_backup2})
        button->setEnabled(true);
    active_info_box.finish(info_box::state::action);
    if (!outcome.isEmpty())
        active_info_box.take_notification_action(QString(), outcome);
}

void sorvex_gui::fail_update(const QString& text)
{
    end_update_attempt(QStringLiteral("UPDATE FAILED"));
    disconnect_action();
    message_box_core(QStringLiteral("ERROR"), text, QString())->exec();
}

void sorvex_gui::close_firmware_connection()
{
    // A decision still pending belongs to the connection closed now.
    wait_to_update->stop();
    if (update_running())
        end_update_attempt(QString());
    comm_state = communication_states::not_connected;
    disconnect_action();
}
