// The connection the port workflows share: the editor controls, binding and
// closing the port, and what happens when the instrument goes away.
#include "app_fixture.h"
#include "modal_helper.h"
#include "sorvex_emulator.h"
#include "test_main.h"
#include "window_access.h"

#include <QPushButton>
#include <QTreeWidgetItemIterator>

using namespace std::chrono_literals;
using access = sorvex_gui_test_access;
using sorvex_test::expect;
using sorvex_test::modal_answer;
using sorvex_test::modal_helper;

namespace {

QList<QPushButton*> editor_buttons(Ui::sorvex& ui)
{
    return {ui.button_toggler, ui.button_send, ui.button_save, ui.button_browse, ui.button_backup};
}

QList<QPushButton*> updater_buttons(Ui::sorvex& ui)
{
    return {ui.button_firmware, ui.button_send2, ui.button_backup2};
}

// Every working-directory item enabled (or not), in the matching colour.
bool items_are(QTreeWidget& tree, bool enabled)
{
    const QColor colour = enabled ? QColor(45, 204, 211) : QColor(Qt::gray);
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        if (bool((*it)->flags() & Qt::ItemIsEnabled) != enabled
            || (*it)->foreground(0).color() != colour)
            return false;
    }
    return true;
}

// A window whose start-up scan has finished.
std::unique_ptr<sorvex_gui> ready_window()
{
    auto window = std::make_unique<sorvex_gui>();
    const bool ready = sorvex_emulator::pump_until(
        [&] { return access::ui(*window).button_send->isEnabled(); }, 10s);
    return ready ? std::move(window) : nullptr;
}

} // namespace

class test_connection : public QObject {
    Q_OBJECT

private slots:
    void editor_controls_both_ways()
    {
        auto window = ready_window();
        QVERIFY(window);
        Ui::sorvex& ui = access::ui(*window);

        QVERIFY(access::ungrey_editor_buttons(*window, false));
        for (QPushButton* button : editor_buttons(ui))
            QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
        QVERIFY(items_are(*ui.list_wd, false));

        QVERIFY(access::ungrey_editor_buttons(*window, true));
        for (QPushButton* button : editor_buttons(ui))
            QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
        QVERIFY(items_are(*ui.list_wd, true));
    }

    void backup_keeps_its_button_as_cancel()
    {
        auto window = ready_window();
        QVERIFY(window);
        Ui::sorvex& ui = access::ui(*window);

        QVERIFY(access::backup_ungrey_editor_buttons(*window, false));
        QVERIFY(ui.button_backup->isEnabled());
        QCOMPARE(ui.button_backup->text(), QStringLiteral("CANCEL"));
        QCOMPARE(ui.label->text(), QStringLiteral("RECEIVING PRESET:\n1/256"));
        for (QPushButton* button :
            {ui.button_toggler, ui.button_send, ui.button_save, ui.button_browse})
            QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
        QVERIFY(items_are(*ui.list_wd, false));

        QVERIFY(access::backup_ungrey_editor_buttons(*window, true));
        QCOMPARE(ui.button_backup->text(), QStringLiteral("BACKUP"));
        QCOMPARE(ui.label->text(), QStringLiteral(" "));
        for (QPushButton* button : editor_buttons(ui))
            QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
        QVERIFY(items_are(*ui.list_wd, true));
    }

    void unplugged_instrument()
    {
        sorvex_emulator::emulator device;
        QVERIFY2(device.ok(), qPrintable(device.error_string()));
        auto window = ready_window();
        QVERIFY(window);
        Ui::sorvex& ui = access::ui(*window);
        QSerialPort& port = access::port(*window);

        access::bind_port(*window, {device.port_name(), {}, {}});
        QVERIFY(port.isOpen());
        QVERIFY(device.wait_for_program_port(true, 5s));
        access::backup_ungrey_editor_buttons(*window, false);
        access::ungrey_editor_buttons(*window, false);
        for (QPushButton* button : updater_buttons(ui))
            button->setEnabled(false);
        access::active_box(*window).take_important_action(QStringLiteral("WORKING"), true);

        {
            modal_helper boxes;
            boxes.expect(expect().title("ERROR").text("SORVEX DISCONNECTED").buttons({"OK"}));
            emit port.errorOccurred(QSerialPort::ResourceError);
            SORVEX_VERIFY_MODALS(boxes);
        }
        QVERIFY(!port.isOpen());
        QVERIFY(device.wait_for_program_port(false, 5s));
        for (QPushButton* button : editor_buttons(ui) + updater_buttons(ui))
            QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
        QCOMPARE(ui.button_backup->text(), QStringLiteral("BACKUP"));
        QCOMPARE(ui.label->text(), QStringLiteral(" "));
        QVERIFY(items_are(*ui.list_wd, true));
        QCOMPARE(access::active_box(*window).current_state(), info_box::state::inactive);
        QCOMPARE(ui.active_info_text->text(), QString());

        // The window stopped listening: a further report shows nothing.
        modal_helper none;
        emit port.errorOccurred(QSerialPort::ResourceError);
        SORVEX_VERIFY_MODALS(none);
    }

    void other_port_errors_change_nothing_data()
    {
        QTest::addColumn<int>("error");
        QTest::newRow("read") << int(QSerialPort::ReadError);
        QTest::newRow("write") << int(QSerialPort::WriteError);
        QTest::newRow("time-out") << int(QSerialPort::TimeoutError);
        QTest::newRow("permission") << int(QSerialPort::PermissionError);
        QTest::newRow("unknown") << int(QSerialPort::UnknownError);
    }

    void other_port_errors_change_nothing()
    {
        QFETCH(int, error);
        sorvex_emulator::emulator device;
        QVERIFY(device.ok());
        auto window = ready_window();
        QVERIFY(window);
        Ui::sorvex& ui = access::ui(*window);
        QSerialPort& port = access::port(*window);
        access::bind_port(*window, {device.port_name(), {}, {}});
        access::ungrey_editor_buttons(*window, false);

        modal_helper none;
        emit port.errorOccurred(QSerialPort::SerialPortError(error));
        SORVEX_VERIFY_MODALS(none);
        QVERIFY(port.isOpen());
        QVERIFY(!ui.button_send->isEnabled());
        access::disconnect_action(*window);
        QVERIFY(!port.isOpen());
    }

    void stale_input_never_reaches_a_new_connection()
    {
        sorvex_emulator::emulator device;
        QVERIFY(device.ok());
        auto window = ready_window();
        QVERIFY(window);

        int exports = 0;
        access::reader(*window).message_handler.set_preset_export_end_listener([&] { ++exports; });
        // A late answer written while the port was closed, and half of another.
        const QByteArray late = sorvex_emulator::emulator::export_message(
            preset_helper::preset_to_byteArray(app_fixture::make_preset(3, "LATE")));
        device.send(late);
        device.send(late.left(late.size() / 2));
        QVERIFY(device.wait_until_sent(5s));

        access::bind_port(*window, {device.port_name(), {}, {}});
        device.send(late);
        QVERIFY(sorvex_emulator::pump_until([&] { return exports > 0; }, 5s));
        QTest::qWait(50);
        QCOMPARE(exports, 1);
        access::disconnect_action(*window);
    }

    void a_press_during_a_firmware_connection_only_closes_it()
    {
        sorvex_emulator::emulator device;
        QVERIFY(device.ok());
        auto window = ready_window();
        QVERIFY(window);
        access::bind_port(*window, {device.port_name(), {}, {}});
        access::comm_state(*window) = communication_states::connection_acked;

        modal_helper none;
        QVERIFY(!access::begin_port_workflow(*window));
        SORVEX_VERIFY_MODALS(none);
        QCOMPARE(access::comm_state(*window), communication_states::not_connected);
        QVERIFY(!access::port(*window).isOpen());
    }

    void closing_with_the_port_open()
    {
        sorvex_emulator::emulator device;
        QVERIFY(device.ok());
        auto window = ready_window();
        QVERIFY(window);
        access::bind_port(*window, {device.port_name(), {}, {}});
        QVERIFY(device.wait_for_program_port(true, 5s));
        // Bytes on their way while the window goes.
        device.send(sorvex_emulator::emulator::export_message(
            preset_helper::preset_to_byteArray(app_fixture::make_preset(1, "GONE"))));
        window.reset();
        QVERIFY(device.wait_for_program_port(false, 5s));
        QCoreApplication::processEvents();
    }
};

SORVEX_TEST_MAIN(test_connection)
#include "test_connection.moc"
