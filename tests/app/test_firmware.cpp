// The updater page's UPDATE against the instrument emulator, through the real
// window: the connection request and the decision a second later, the erase
// question, the verification notice, the image on the line, the instrument's
// verdicts and everything that must not be taken for one.
#include "test_main.h"
#include "window_test_base.h"

#include <QMessageBox>
#include <QScopeGuard>

using namespace workflow_fixture;
using sorvex_emulator::command;
using sorvex_emulator::reply;
using sorvex_test::expect;
using sorvex_test::expected_box;
using sorvex_test::modal_helper;
using state = communication_states;

Q_DECLARE_METATYPE(communication_states)

namespace {

const QByteArray connection_request = QByteArray::fromHex("f0003f5a000400f7");
const QByteArray update_request = QByteArray::fromHex("f0003f5a000402f7");

// The image as the program's resources hold it, read apart from the window.
const QByteArray& resource_image()
{
    static const QByteArray image = [] {
        QFile file(QStringLiteral(":/Resources/firmware.sys"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return image;
}

expected_box erase_question(modal_answer answer)
{
    return expect()
        .title("ARE YOU SURE?")
        .text("THIS ACTION WILL ERASE ALL YOUR PRESETS\nARE YOU SURE? ")
        .buttons({"OK", "NO"})
        .answer(std::move(answer));
}

expected_box error_box(const QString& text)
{
    return expect().title("ERROR").text(text).buttons({"OK"});
}

} // namespace

class test_firmware : public window_test_base {
    Q_OBJECT

    QSerialPort& port() { return access::port(*window); }
    state comm_state() { return access::comm_state(*window); }
    QMessageBox& notice() { return access::look_sorvex_box(*window); }

    bool updater_buttons_enabled(bool enabled)
    {
        for (QPushButton* button : updater_buttons(ui())) {
            if (button->isEnabled() != enabled)
                return false;
        }
        return true;
    }

    // Plays the instrument sending `bytes` and returns once the window has
    // read them (every listener they reach has run by then).
    bool deliver(const QByteArray& bytes)
    {
        const std::uint64_t before = access::reader(*window).reads();
        device->send(bytes);
        return device->wait_until_sent(5s)
            && sorvex_emulator::pump_until(
                [&] { return access::reader(*window).reads() > before; }, 5s);
    }

    // Presses UPDATE with the chooser answered; true when the connection
    // request is on the line.
    bool press_update()
    {
        const std::size_t before = device->message_count();
        modal_helper boxes;
        expect_port_choice(boxes);
        ui().button_firmware->click();
        return boxes.wait() && device->wait_for_messages(before + 1, 5s)
            && device->messages().back().bytes == connection_request;
    }

    // Presses UPDATE, lets the instrument acknowledge and answers the erase
    // question when the decision comes: OK, or NO and then the message.
    void connect_and_decide(bool agree)
    {
        QVERIFY(press_update());
        QVERIFY(sorvex_emulator::pump_until(
            [&] { return comm_state() == state::connection_acked; }, 5s));
        modal_helper boxes;
        boxes.expect(erase_question(agree ? modal_answer::ok() : modal_answer::no()));
        if (!agree)
            boxes.expect(error_box("SORVEX NOT CONNECTED!"));
        QVERIFY(fire(timer(*window, "wait_to_update")));
        SORVEX_VERIFY_MODALS(boxes);
    }

    // Up to the update request on the line, the user having agreed.
    void start_update()
    {
        connect_and_decide(true);
        QVERIFY(device->wait_for_messages(2, 5s));
        QCOMPARE(device->messages().at(1).bytes, update_request);
    }

    // The updater page shows no running update and UPDATE starts anew.
    void expect_attempt_over()
    {
        QVERIFY(updater_buttons_enabled(true));
        QVERIFY(ui().button_toggler->isEnabled());
        QVERIFY(!notice().isVisible());
        QVERIFY(!timer(*window, "wait_for_sorvex")->isActive());
        QVERIFY(!timer(*window, "notice_timer")->isActive());
        QVERIFY(access::active_box(*window).current_state() != info_box::state::action);
    }

    // The next press of UPDATE only closes the connection: no box, nothing
    // sent, the line closed.
    void expect_next_press_only_closes()
    {
        const std::size_t before = device->message_count();
        modal_helper none;
        ui().button_firmware->click();
        SORVEX_VERIFY_MODALS(none);
        QCOMPARE(comm_state(), state::not_connected);
        QVERIFY(!port().isOpen());
        QVERIFY(device->wait_for_program_port(false, 5s));
        QCOMPARE(device->message_count(), before);
    }

    // Waits until the emulator has the whole image (its third message).
    bool image_received() { return device->wait_for_messages(3, 60s); }

public:
    test_firmware()
        : window_test_base(lifetime::per_case)
    {
    }

private slots:
    // A fresh instrument and window for every case, on the folders that the
    // first start seeded.
    void init()
    {
        window_test_base::init();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(resource_image().size(), 3931146);
        QCOMPARE(access::firmware(*window), resource_image());
    }

    void full_update()
    {
        device->script_command(command::connection_request, reply::answer().late(200ms));
        // Held back, to look at the window while the user confirms.
        device->script_command(command::firmware_update_request, reply::silence());
        device->script_command(
            command::firmware_update, reply::raw(answer_of(command::firmware_update_succeeded)));

        QVERIFY(press_update());
        QVERIFY(sorvex_emulator::pump_until(
            [&] { return comm_state() == state::connection_acked; }, 5s));
        const auto ack = device->messages().at(0);
        QVERIFY(ack.answered_at && *ack.answered_at - ack.first_byte_at >= 200ms);
        // Acknowledged, and still no question before the second is up.
        QVERIFY(timer(*window, "wait_to_update")->isActive());
        QCOMPARE(timer(*window, "wait_to_update")->interval(), 1000);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(device->message_count(), std::size_t(1));

        {
            modal_helper boxes;
            boxes.expect(erase_question(modal_answer::ok()));
            QVERIFY(fire(timer(*window, "wait_to_update")));
            SORVEX_VERIFY_MODALS(boxes);
        }
        QVERIFY(device->wait_for_messages(2, 5s));
        QCOMPARE(device->messages().at(1).bytes, update_request);

        // The user now confirms on the instrument; the notice says so.
        QVERIFY(notice().isVisible());
        QVERIFY(!notice().isModal());
        QVERIFY(notice().windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(notice().windowTitle(), QStringLiteral("CONFIGURATION"));
        QCOMPARE(notice().text(), QStringLiteral("VERIFICATION ON SORVEX'S SCREEN"));
        QCOMPARE(notice().buttons().size(), 1);
        QCOMPARE(notice().buttons().at(0)->text(), QStringLiteral("OK"));
        QCOMPARE(timer(*window, "notice_timer")->interval(), 20000);
        QVERIFY(timer(*window, "notice_timer")->isActive());
        QVERIFY(updater_buttons_enabled(false));
        QVERIFY(!ui().button_toggler->isEnabled());
        QCOMPARE(access::active_box(*window).current_state(), info_box::state::action);
        QCOMPARE(ui().active_info_text->text(), QStringLiteral("WORK IN PROGRESS"));

        QVERIFY(deliver(answer_of(command::firmware_update_request_acked)));
        QVERIFY(!notice().isVisible());
        QCOMPARE(comm_state(), state::update_acked);
        QVERIFY(sorvex_emulator::pump_until(
            [&] { return ui().active_info_text->text() == QLatin1String("UPDATE SUCCEEDED"); },
            60s));

        const auto messages = device->messages();
        QCOMPARE(messages.size(), std::size_t(3));
        QCOMPARE(messages[2].cmd, command::firmware_update);
        QCOMPARE(messages[2].bytes.size(), resource_image().size());
        QVERIFY(messages[2].bytes == resource_image());
        QCOMPARE(access::active_box(*window).current_state(), info_box::state::notification);
        QCOMPARE(comm_state(), state::connection_acked);
        QVERIFY(port().isOpen());
        expect_attempt_over();

        expect_next_press_only_closes();
        // The press after that starts anew.
        QVERIFY(press_update());
        QCOMPARE(device->message_count(), std::size_t(4));
    }

    void no_acknowledgement_data()
    {
        QTest::addColumn<bool>("late");
        QTest::newRow("none at all") << false;
        QTest::newRow("after the decision") << true;
    }

    void no_acknowledgement()
    {
        QFETCH(bool, late);
        device->script_command(command::connection_request, reply::silence());
        QVERIFY(press_update());

        {
            modal_helper boxes;
            boxes.expect(error_box("CONNECTION REJECTED!"));
            QVERIFY(fire(timer(*window, "wait_to_update")));
            SORVEX_VERIFY_MODALS(boxes);
        }
        QCOMPARE(comm_state(), state::not_connected);
        QVERIFY(port().isOpen());
        QCOMPARE(device->message_count(), std::size_t(1));
        expect_attempt_over();

        if (late) {
            QVERIFY(deliver(answer_of(command::connection_request_acked)));
            QCOMPARE(comm_state(), state::connection_acked);
            expect_next_press_only_closes();
        } else {
            // The instrument has booted into its update mode meanwhile: the
            // retry on the port left open connects.
            QVERIFY(press_update());
            QVERIFY(sorvex_emulator::pump_until(
                [&] { return comm_state() == state::connection_acked; }, 5s));
            QCOMPARE(device->message_count(), std::size_t(2));
        }
    }

    void verdicts_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("stand_in_accepted");
        QTest::addColumn<QString>("image"); // how the image differs from the resource's
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("why"); // the failure box's further line; no box when empty
        QTest::newRow("update request refused")
            << true << false << QString() << QString() << QString();
        // The stand-in image's checksum is wrong on purpose.
        QTest::newRow("image refused by the emulator")
            << false << false << QString() << "UPDATE FAILED"
            << "THE FIRMWARE'S CHECKSUM IS WRONG";
        // As an update is tried by hand against the emulator.
        QTest::newRow("stand-in image accepted when the emulator is told to")
            << false << true << QString() << "UPDATE SUCCEEDED" << QString();
        QTest::newRow("any other image with a wrong checksum still refused")
            << false << true << "a data nibble changed"
            << "UPDATE FAILED"
            << "THE FIRMWARE'S CHECKSUM IS WRONG";
        QTest::newRow("an image broken off before its end refused")
            << false << false << "broken off by a note"
            << "UPDATE FAILED"
            << "THE FIRMWARE IMAGE IS MALFORMED";
    }

    void verdicts()
    {
        QFETCH(bool, refused);
        QFETCH(bool, stand_in_accepted);
        QFETCH(QString, image);
        QFETCH(QString, outcome);
        QFETCH(QString, why);
        device->accept_stand_in_firmware(stand_in_accepted);
        QByteArray sent = resource_image();
        if (image == QLatin1String("a data nibble changed")) {
            // The same length and checksum, the first data nibble changed.
            sent[9] = char(sent[9] ^ 0x01);
        } else if (image == QLatin1String("broken off by a note")) {
            // The instrument hears a note-on where the image's last data
            // nibble goes: the image breaks off there.
            sent.replace(sent.size() - 2, 1, QByteArray::fromHex("903c40"));
        }
        access::set_firmware(*window, sent);
        device->script_command(command::firmware_update_request, reply::silence());
        start_update();

        modal_helper boxes;
        if (refused) {
            boxes.expect(expect()
                             .title("SORVEX REJECTED")
                             .text("SORVEX REJECTED THE NEW FIRMWARE!")
                             .buttons({"OK"}));
            QVERIFY(deliver(answer_of(command::firmware_update_request_nacked)));
            SORVEX_VERIFY_MODALS(boxes);
            QCOMPARE(access::active_box(*window).current_state(), info_box::state::inactive);
            QCOMPARE(device->message_count(), std::size_t(2));
        } else {
            if (!why.isEmpty())
                boxes.expect(box_of(QStringLiteral("ERROR|UPDATE FAILED\n") + why));
            QVERIFY(deliver(answer_of(command::firmware_update_request_acked)));
            QVERIFY(sorvex_emulator::pump_until(
                [&] { return ui().active_info_text->text() == outcome; }, 60s));
            SORVEX_VERIFY_MODALS(boxes);
            const auto messages = device->messages();
            QCOMPARE(messages.size(), std::size_t(3));
            QVERIFY(!messages[2].crc_ok);
            // As far as it went, the image as the window sent it.
            if (image == QLatin1String("broken off by a note"))
                QVERIFY(sent.startsWith(messages[2].bytes) && messages[2].bytes.size() > 1000);
            else
                QVERIFY(messages[2].bytes == sent);
        }
        QCOMPARE(comm_state(), state::connection_acked);
        QVERIFY(port().isOpen());
        expect_attempt_over();
    }

    void stray_answers_data()
    {
        QTest::addColumn<state>("awaiting");
        QTest::addColumn<QByteArray>("stray");
        // The connection is acknowledged and the decision still to come.
        QTest::newRow("acceptance before the decision")
            << state::not_connected << answer_of(command::firmware_update_request_acked);
        QTest::newRow("acknowledgement and reports while acceptance is awaited")
            << state::connection_acked
            << answer_of(command::connection_request_acked)
                + answer_of(command::firmware_update_succeeded)
                + answer_of(command::firmware_update_failed);
        QTest::newRow("second acceptance while the image goes out")
            << state::update_acked << answer_of(command::firmware_update_request_acked);
    }

    // Answers that are not the one awaited change nothing: no image, no
    // second image, no end of the attempt.
    void stray_answers()
    {
        QFETCH(state, awaiting);
        QFETCH(QByteArray, stray);
        device->script_command(command::firmware_update_request, reply::silence());
        device->script_command(command::firmware_update, reply::silence());

        if (awaiting == state::not_connected) {
            QVERIFY(press_update());
            QVERIFY(sorvex_emulator::pump_until(
                [&] { return comm_state() == state::connection_acked; }, 5s));
            QVERIFY(deliver(stray));
            QCOMPARE(comm_state(), state::connection_acked);
            QVERIFY(timer(*window, "wait_to_update")->isActive());
            QCOMPARE(port().bytesToWrite(), qint64(0));
            QCOMPARE(device->message_count(), std::size_t(1));
            return;
        }
        start_update();
        if (awaiting == state::update_acked)
            QVERIFY(deliver(answer_of(command::firmware_update_request_acked)));
        QCOMPARE(comm_state(), awaiting);
        const qint64 queued = port().bytesToWrite();
        QVERIFY(deliver(stray));
        QCOMPARE(comm_state(), awaiting);
        // Nothing more was handed to the port.
        QVERIFY(port().bytesToWrite() <= queued);
        QVERIFY(updater_buttons_enabled(false));
        QCOMPARE(access::active_box(*window).current_state(), info_box::state::action);
        QVERIFY(timer(*window, "wait_for_sorvex")->isActive());
    }

    // Declined on the computer, the update never happens: not even when an
    // acceptance comes while the connection stays open.
    void declined_then_stray_acceptance()
    {
        connect_and_decide(false);
        QCOMPARE(comm_state(), state::connection_acked);
        QVERIFY(port().isOpen());
        QVERIFY(!notice().isVisible());

        QVERIFY(deliver(answer_of(command::firmware_update_request_acked)));
        QCOMPARE(comm_state(), state::connection_acked);
        QCOMPARE(port().bytesToWrite(), qint64(0));
        QCOMPARE(device->message_count(), std::size_t(1));
        expect_attempt_over();
        expect_next_press_only_closes();
    }

    // Whatever fills the buffer that the preset listeners share while the
    // acceptance is awaited, the image goes out as the resources hold it.
    void export_answer_while_acceptance_is_awaited()
    {
        device->script_command(command::firmware_update_request, reply::silence());
        device->script_command(command::firmware_update, reply::silence());
        start_update();
        QVERIFY(deliver(emulator::export_message(
            preset_helper::preset_to_byteArray(app_fixture::make_preset(7, "INTRUDER")))));
        access::set_current_msg(*window, QByteArray(100, 'x'));
        QVERIFY(deliver(answer_of(command::firmware_update_request_acked)));
        QVERIFY(image_received());
        QVERIFY(device->messages().at(2).bytes == resource_image());
        QVERIFY(app_fixture::files_below(app_fixture::documents_folder())
                    .filter(QStringLiteral("INTRUDER"))
                    .isEmpty());
    }

    void unplugged_during_an_update_data()
    {
        QTest::addColumn<state>("phase");
        QTest::newRow("while the acceptance is awaited") << state::connection_acked;
        QTest::newRow("while the image goes out") << state::update_acked;
    }

    // The instrument going away ends the update: the notice that asks the
    // user to confirm on the instrument goes with it.
    void unplugged_during_an_update()
    {
        QFETCH(state, phase);
        if (phase == state::connection_acked)
            device->script_command(command::firmware_update_request, reply::silence());
        start_update();
        QVERIFY(sorvex_emulator::pump_until([&] { return comm_state() == phase; }, 5s));
        if (phase == state::update_acked)
            QVERIFY(port().bytesToWrite() > 0);
        else
            QVERIFY(notice().isVisible());

        modal_helper boxes;
        boxes.expect(error_box("SORVEX DISCONNECTED"));
        emit port().errorOccurred(QSerialPort::ResourceError);
        SORVEX_VERIFY_MODALS(boxes);
        QVERIFY(!port().isOpen());
        QVERIFY(device->wait_for_program_port(false, 5s));
        QCOMPARE(comm_state(), state::not_connected);
        QVERIFY(updater_buttons_enabled(true));
        QCOMPARE(access::active_box(*window).current_state(), info_box::state::inactive);
        QVERIFY(!notice().isVisible());
        QVERIFY(!timer(*window, "notice_timer")->isActive());

        // The ended attempt's bounded wait has nothing more to say.
        modal_helper none;
        QVERIFY(fire(timer(*window, "wait_for_sorvex")));
        SORVEX_VERIFY_MODALS(none);
        QCOMPARE(idle_problems(*window), QString());
    }

    // An image that cannot be sent is found before the instrument, or the
    // user, is asked anything.
    void an_empty_image_is_found_at_once()
    {
        access::set_firmware(*window, QByteArray());
        ui().button_toggler->click();
        modal_helper boxes;
        boxes.expect(
            error_box("THE FIRMWARE COULD NOT BE SENT\nTHE PROGRAM CARRIES NO FIRMWARE IMAGE"));
        ui().button_firmware->click();
        SORVEX_VERIFY_MODALS(boxes);
        QTest::qWait(50);
        QCOMPARE(device->message_count(), std::size_t(0));
        QVERIFY(!port().isOpen());
        QCOMPARE(comm_state(), state::not_connected);
        expect_attempt_over();
        QCOMPARE(idle_problems(*window), QString());
    }

    // A report that the instrument sends while the image is still going out
    // is no verdict on the image: only one after its last byte counts.
    void a_report_before_the_image_is_out()
    {
        device->script_command(command::firmware_update_request, reply::silence());
        device->script_command(command::firmware_update, reply::silence());
        device->script_early(
            command::firmware_update, 1000, answer_of(command::firmware_update_succeeded));
        start_update();
        // How much of the image was still to go when the early report was read.
        qint64 unsent_when_read = -1;
        const auto early = connect(&port(), &QSerialPort::readyRead, window.get(), [&] {
            if (unsent_when_read < 0)
                unsent_when_read = port().bytesToWrite();
        });
        const auto disconnect_early = qScopeGuard([&] { QObject::disconnect(early); });
        QVERIFY(deliver(answer_of(command::firmware_update_request_acked)));
        QVERIFY(image_received());
        QVERIFY(device->messages().at(2).bytes == resource_image());
        QVERIFY(sorvex_emulator::pump_until([&] { return port().bytesToWrite() == 0; }, 5s));
        QTest::qWait(50);
        QVERIFY2(unsent_when_read > 0, "the report came only after the image");
        QCOMPARE(comm_state(), state::update_acked);
        QCOMPARE(access::active_box(*window).current_state(), info_box::state::action);
        QCOMPARE(ui().active_info_text->text(), QStringLiteral("WORK IN PROGRESS"));
        QVERIFY(updater_buttons_enabled(false));

        QVERIFY(deliver(answer_of(command::firmware_update_succeeded)));
        QCOMPARE(ui().active_info_text->text(), QStringLiteral("UPDATE SUCCEEDED"));
        QCOMPARE(comm_state(), state::connection_acked);
        expect_attempt_over();
    }

    void attempt_that_cannot_finish_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("text");
        QTest::newRow("the image's write breaks off") << "write error"
                                                      << "THE FIRMWARE COULD NOT BE SENT";
        QTest::newRow("no answer to the update request")
            << "no answer"
            << "SORVEX DID NOT ANSWER\nTHE FIRMWARE WAS NOT SENT";
        QTest::newRow("no report after the image")
            << "no report"
            << "SORVEX DID NOT REPORT THE RESULT\nCHECK SORVEX'S SCREEN";
    }

    // An image that does not go out whole, or an answer that never comes,
    // fails the update with a message: the waits are bounded, and the
    // connection is closed.
    void attempt_that_cannot_finish()
    {
        QFETCH(QString, cause);
        QFETCH(QString, text);
        device->script_command(command::firmware_update_request, reply::silence());
        device->script_command(command::firmware_update, reply::silence());
        start_update();
        QTimer* wait = timer(*window, "wait_for_sorvex");

        modal_helper boxes;
        boxes.expect(error_box(text));
        if (cause == QLatin1String("no answer")) {
            // The notice goes by itself; the wait goes on.
            QVERIFY(fire(timer(*window, "notice_timer")));
            QVERIFY(!notice().isVisible());
            QVERIFY(updater_buttons_enabled(false));
            QCOMPARE(wait->interval(), 60 * 1000);
            QVERIFY(fire(wait));
        } else {
            QVERIFY(deliver(answer_of(command::firmware_update_request_acked)));
        }
        if (cause == QLatin1String("write error")) {
            QVERIFY(port().bytesToWrite() > 0);
            emit port().errorOccurred(QSerialPort::WriteError);
        } else if (cause == QLatin1String("no report")) {
            QCOMPARE(wait->interval(), 10 * 60 * 1000);
            QVERIFY(fire(wait));
        }
        SORVEX_VERIFY_MODALS(boxes);
        QCOMPARE(ui().active_info_text->text(), QStringLiteral("UPDATE FAILED"));
        QCOMPARE(comm_state(), state::not_connected);
        QVERIFY(device->wait_for_program_port(false, 5s));
        expect_attempt_over();
        QCOMPARE(idle_problems(*window), QString());
    }

    void another_button_during_an_update_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<state>("phase");
        QTest::newRow("BACKUP before the decision") << "button_backup" << state::not_connected;
        QTest::newRow("BACKUP while acceptance is awaited")
            << "button_backup" << state::connection_acked;
        QTest::newRow("SEND while the image goes out") << "button_send" << state::update_acked;
    }

    // Before the decision the page toggler stays usable, and a press of
    // another port button only closes the connection. Once the update
    // request is out, nothing the user can press cuts the image short: the
    // toggler is held with the updater page's buttons until the report, so
    // the editor page's port buttons cannot be reached.
    void another_button_during_an_update()
    {
        QFETCH(QString, button);
        QFETCH(state, phase);
        // As the user gets there: UPDATE on the updater page, then back.
        ui().button_toggler->click();
        QCOMPARE(ui().pages->currentWidget(), ui().page_button);
        if (phase == state::not_connected) {
            QVERIFY(press_update());
            QVERIFY(sorvex_emulator::pump_until(
                [&] { return comm_state() == state::connection_acked; }, 5s));
            QVERIFY(ui().button_toggler->isEnabled());
            ui().button_toggler->click();
            QCOMPARE(ui().pages->currentWidget(), ui().page_list);

            modal_helper none;
            window->findChild<QPushButton*>(button)->click();
            SORVEX_VERIFY_MODALS(none);
            QCOMPARE(comm_state(), state::not_connected);
            QVERIFY(device->wait_for_program_port(false, 5s));
            QCOMPARE(access::active_box(*window).current_state(), info_box::state::inactive);
            expect_attempt_over();
            QCOMPARE(idle_problems(*window), QString());
            return;
        }
        device->script_command(command::firmware_update_request,
            phase == state::update_acked ? reply::answer() : reply::silence());
        device->script_command(command::firmware_update, reply::silence());
        start_update();
        QVERIFY(sorvex_emulator::pump_until([&] { return comm_state() == phase; }, 5s));
        QVERIFY(!ui().button_toggler->isEnabled());
        QVERIFY(updater_buttons_enabled(false));
        {
            modal_helper none;
            ui().button_toggler->click();
            SORVEX_VERIFY_MODALS(none);
        }
        QCOMPARE(ui().pages->currentWidget(), ui().page_button);

        if (phase == state::connection_acked)
            QVERIFY(deliver(answer_of(command::firmware_update_request_acked)));
        QVERIFY(image_received());
        QVERIFY(device->messages().at(2).bytes == resource_image());
        QVERIFY(port().isOpen());
        QVERIFY(!ui().button_toggler->isEnabled());
        QVERIFY(deliver(answer_of(command::firmware_update_succeeded)));
        QCOMPARE(ui().active_info_text->text(), QStringLiteral("UPDATE SUCCEEDED"));
        expect_attempt_over();
    }

    // The instrument's update messages during a preset workflow belong to no
    // update: they neither open a firmware connection nor end anything.
    void update_answers_during_a_send()
    {
        // A working set of its own: the macOS flavour finds no shipped one in
        // the build.
        const QString set = app_fixture::documents_folder() + QStringLiteral("/WORKING");
        app_fixture::write_bank_set(set, "W");
        ui().list_wd->clear();
        QCOMPARE(lists::list_helper::insert_known_dir(*ui().list_wd, set, true),
            enums::dir_outcomes::ok);
        device->script_message(0, reply::silence());
        {
            modal_helper boxes;
            expect_port_choice(boxes);
            boxes.expect(expect().title("IMPORT TO SORVEX"));
            ui().button_send->click();
            QVERIFY(device->wait_for_messages(1, 10s));
            SORVEX_VERIFY_MODALS(boxes);
        }

        {
            modal_helper none;
            QVERIFY(deliver(answer_of(command::connection_request_acked)
                + answer_of(command::firmware_update_request_acked)
                + answer_of(command::firmware_update_request_nacked)
                + answer_of(command::firmware_update_succeeded)
                + answer_of(command::firmware_update_failed)));
            SORVEX_VERIFY_MODALS(none);
        }
        QCOMPARE(comm_state(), state::not_connected);
        QCOMPARE(access::active_box(*window).current_state(), info_box::state::inactive);
        QVERIFY(!ui().button_send->isEnabled());

        // The send goes on.
        modal_helper boxes;
        boxes.expect(expect().title("NOTIFICATION").text("ALL PRESETS RESTORED"));
        QVERIFY(deliver(answer_of(command::preset_import_succeeded)));
        SORVEX_VERIFY_MODALS(boxes);
        QCOMPARE(device->message_count(), std::size_t(256));
    }
};

SORVEX_TEST_MAIN(test_firmware)
#include "test_firmware.moc"
