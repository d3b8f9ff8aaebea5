// Plays the instrument on a pseudo-terminal until interrupted, for trying the
// program by hand: start it, then choose the printed path as the serial port.
#include "sorvex_emulator.h"

#include "sorvex_gui/preset_dir.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <csignal>

namespace {

volatile std::sig_atomic_t interrupted = 0;

const char* command_name(sorvex_emulator::command c)
{
    using sorvex_emulator::command;
    switch (c) {
    case command::connection_request:
        return "connection request";
    case command::connection_request_acked:
        return "connection acknowledged";
    case command::firmware_update_request:
        return "firmware update request";
    case command::firmware_update_request_acked:
        return "firmware update acknowledged";
    case command::firmware_update_request_nacked:
        return "firmware update refused";
    case command::firmware_update:
        return "firmware image";
    case command::firmware_update_succeeded:
        return "firmware update succeeded";
    case command::firmware_update_failed:
        return "firmware update failed";
    case command::preset_export_request:
        return "export request";
    case command::preset_export_request_nacked:
        return "export request refused";
    case command::preset_export:
        return "preset export";
    case command::preset_import:
        return "preset import";
    case command::preset_import_succeeded:
        return "import succeeded";
    case command::preset_import_failed:
        return "import failed";
    }
    return "unknown command";
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription(
        QStringLiteral("Plays a Sorvex on a pseudo-terminal and prints what it receives."));
    options.addHelpOption();
    const QCommandLineOption presets_option(QStringLiteral("presets"),
        QStringLiteral("Fill the slots from this bank set folder instead of generated presets."),
        QStringLiteral("folder"));
    const QCommandLineOption refuse_option(QStringLiteral("refuse-slot"),
        QStringLiteral("Refuse every export request and import for this slot."),
        QStringLiteral("slot"));
    options.addOption(presets_option);
    options.addOption(refuse_option);
    options.process(app);

    sorvex_emulator::emulator device;
    if (!device.ok()) {
        QTextStream(stderr) << device.error_string() << '\n';
        return 1;
    }
    if (options.isSet(presets_option)) {
        for (const auto& bank : preset_dir::folder_to_preset_list(options.value(presets_option)))
            device.set_presets(bank);
    } else {
        for (std::uint32_t slot = 0; slot < 256; ++slot)
            device.set_preset(sorvex_emulator::full_preset(slot, "PRESET " + std::to_string(slot)));
    }
    for (const QString& slot : options.values(refuse_option))
        device.script_slot(slot.toInt(),
            sorvex_emulator::reply::refuse().for_requests(sorvex_emulator::reply::unlimited));

    QTextStream out(stdout);
    out << device.port_name() << Qt::endl;

    std::signal(SIGINT, [](int) { interrupted = 1; });
    std::signal(SIGTERM, [](int) { interrupted = 1; });

    std::size_t shown = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto messages = device.messages();
        for (; shown < messages.size(); ++shown) {
            const auto& m = messages[shown];
            out << m.index << ": " << (m.cmd ? command_name(*m.cmd) : "not understood");
            if (m.slot >= 0)
                out << " (slot " << m.slot << ')';
            if (m.error)
                out << " [protocol error " << int(*m.error) << ']';
            out << ", " << m.bytes.size() << " bytes" << Qt::endl;
        }
        if (interrupted)
            app.quit();
    });
    poll.start(50);
    return app.exec();
}
