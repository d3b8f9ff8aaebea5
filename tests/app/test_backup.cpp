// The editor page's BACKUP against the instrument emulator, through the real
// window: its button, its dialogs, its port and its files.
#include "app_fixture.h"
#include "modal_helper.h"
#include "sorvex_emulator.h"
#include "test_main.h"
#include "window_access.h"

#include "sorvex_gui/lists/list_helper.h"
#include "sorvex_gui/preset_helper.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

using namespace std::chrono_literals;
using access = sorvex_gui_test_access;
using sorvex_test::expect;
using sorvex_test::modal_answer;
using sorvex_test::modal_helper;

namespace {

// Fills the backup dialog with a folder name and the emulator's port.
modal_answer name_backup(const QString& folder)
{
    return modal_answer::call([folder](QWidget* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit"))->setText(folder);
        dialog->findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
    });
}

} // namespace

class test_backup : public QObject {
    Q_OBJECT

    std::unique_ptr<sorvex_emulator::emulator> device;
    std::unique_ptr<sorvex_gui> window;

private slots:
    void init()
    {
        app_fixture::reset_user_folders();
        device = std::make_unique<sorvex_emulator::emulator>();
        QVERIFY2(device->ok(), qPrintable(device->error_string()));
        const QString port = device->port_name();
        serial_ports::set_source([port] { return QList<serial_port_entry>{{port, port, {}}}; });
        window = std::make_unique<sorvex_gui>();
        QVERIFY(sorvex_emulator::pump_until(
            [&] { return access::ui(*window).button_backup->isEnabled(); }, 10s));
    }

    void cleanup()
    {
        window.reset();
        device.reset();
        serial_ports::set_source({});
    }

    void full_backup()
    {
        std::vector<proto::Preset> presets;
        for (std::uint32_t slot = 0; slot < 256; ++slot)
            presets.push_back(sorvex_emulator::full_preset(slot, "P" + std::to_string(slot)));
        device->set_presets(presets);

        modal_helper boxes(30000);
        boxes.expect(expect().kind("backup_dialog").answer(name_backup("MY BACKUP")));
        boxes.expect(expect().title("BACKUP FINISHED").text("ALL PRESETS RECEIVED"));
        access::ui(*window).button_backup->click();
        SORVEX_VERIFY_MODALS(boxes);

        QCOMPARE(device->message_count(), std::size_t(256));
        const QString folder = app_fixture::documents_folder() + QStringLiteral("/MY BACKUP");
        for (std::uint32_t slot = 0; slot < 256; ++slot) {
            QFile file(preset_helper::file_path(folder, slot, presets[slot].name()));
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
            QCOMPARE(file.readAll(), device->slot_bytes(int(slot)));
        }
        QVERIFY(!access::port(*window).isOpen());
    }
};

SORVEX_TEST_MAIN(test_backup)
#include "test_backup.moc"
