// Plays the instrument on a pseudo-terminal until interrupted, for trying the
// program by hand. It prints the terminal's path, which no system lists as a
// serial port; start the program with that path in SORVEX_EXTRA_PORTS and it
// offers it first in the port choice (see the README):
//
//     build/bin/sorvex-emulator                          # prints /dev/pts/N
//     SORVEX_EXTRA_PORTS=/dev/pts/N build/bin/sorvex_gui
//
// Each start gets another terminal; with --link PATH the line is also offered
// under PATH, which a restarted emulator points at its own line, so that the
// program finds it again without being restarted (scripts/try.sh does this).
//
// A bad option, a stray argument, a presets folder that cannot be read or a
// link that cannot be made ends it at once with a usage line and exit code 2.
#include "published_line.h"
#include "sorvex_emulator.h"

#include "sorvex_gui/preset_dir.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <optional>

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

// An image's checksum is wrong on purpose in the build's stand-in, which the
// emulator may accept all the same: what it did is what it answered.
QString firmware_verdict(const sorvex_emulator::received_message& m,
    const std::vector<sorvex_emulator::sent_bytes>& sent)
{
    using sorvex_emulator::command;
    using sorvex_emulator::protocol_error;
    const auto answer = std::find_if(sent.begin(), sent.end(),
        [&](const sorvex_emulator::sent_bytes& s) { return s.in_reply_to == m.index; });
    constexpr int command_at = 6;
    if (answer != sent.end() && answer->bytes.size() > command_at
        && answer->bytes[command_at] == char(command::firmware_update_succeeded))
        return QStringLiteral("accepted");
    if (m.error == protocol_error::firmware_update_crc_error)
        return QStringLiteral("refused: checksum wrong");
    if (m.error)
        return QStringLiteral("refused: protocol error %1").arg(int(*m.error));
    return QStringLiteral("refused");
}

int refuse_to_start(const QString& why)
{
    QTextStream(stderr) << "sorvex-emulator: " << why << "\n"
                        << "usage: sorvex-emulator [--presets FOLDER] [--refuse-slot SLOT]... "
                           "[--link PATH] [--accept-stand-in-firmware]\n";
    return 2;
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
    const QCommandLineOption link_option(QStringLiteral("link"),
        QStringLiteral("Also offer the line as this path, a link made at start and removed at "
                       "the end, which a restarted emulator points at its own line."),
        QStringLiteral("path"));
    const QCommandLineOption firmware_option(QStringLiteral("accept-stand-in-firmware"),
        QStringLiteral("Let the firmware image that the build makes in place of a real one "
                       "succeed, which an instrument refuses."));
    options.addOption(presets_option);
    options.addOption(refuse_option);
    options.addOption(link_option);
    options.addOption(firmware_option);
    if (!options.parse(app.arguments()))
        return refuse_to_start(options.errorText());
    if (options.isSet(QStringLiteral("help")))
        options.showHelp();
    if (!options.positionalArguments().isEmpty())
        return refuse_to_start(
            QStringLiteral("unexpected argument ") + options.positionalArguments().first());

    std::vector<int> refused_slots;
    for (const QString& value : options.values(refuse_option)) {
        bool number = false;
        const int slot = value.toInt(&number);
        if (!number || slot < 0 || slot > 255)
            return refuse_to_start(
                QStringLiteral("--refuse-slot takes a slot from 0 to 255, not ") + value);
        refused_slots.push_back(slot);
    }

    if (options.isSet(link_option) && options.value(link_option).isEmpty())
        return refuse_to_start(QStringLiteral("--link takes a path"));

    std::vector<proto::Preset> presets;
    if (options.isSet(presets_option)) {
        const QString folder = options.value(presets_option);
        const QFileInfo info(folder);
        if (!info.isDir() || !info.isReadable())
            return refuse_to_start(QStringLiteral("cannot read the presets folder ") + folder);
        for (const auto& bank : preset_dir::folder_to_preset_list(folder))
            presets.insert(presets.end(), bank.begin(), bank.end());
        if (presets.empty())
            return refuse_to_start(folder + QStringLiteral(" holds no bank folders of presets"));
    } else {
        for (std::uint32_t slot = 0; slot < 256; ++slot)
            presets.push_back(
                sorvex_emulator::full_preset(slot, sorvex_emulator::generated_name(slot)));
    }

    sorvex_emulator::emulator device;
    if (!device.ok()) {
        QTextStream(stderr) << device.error_string() << '\n';
        return 1;
    }
    device.set_presets(presets);
    for (const int slot : refused_slots)
        device.script_slot(
            slot, sorvex_emulator::reply::refuse().for_requests(sorvex_emulator::reply::unlimited));
    device.accept_stand_in_firmware(options.isSet(firmware_option));

    // Before the path is out: whoever reads it may interrupt at once, and the
    // link goes with every ending but a kill.
    std::signal(SIGINT, [](int) { interrupted = 1; });
    std::signal(SIGTERM, [](int) { interrupted = 1; });
    std::signal(SIGHUP, [](int) { interrupted = 1; });
    // Named by its absolute path: the program takes no other.
    const QString link_path = options.isSet(link_option)
        ? QFileInfo(options.value(link_option)).absoluteFilePath()
        : QString();
    std::optional<sorvex_emulator::published_line> link;
    if (options.isSet(link_option)) {
        link.emplace(device.port_name(), link_path);
        if (!link->ok())
            return refuse_to_start(link->error_string());
    }
    QTextStream out(stdout);
    out << device.port_name() << Qt::endl;
    if (link)
        out << "also offered as " << link_path << Qt::endl;

    std::size_t shown = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto messages = device.messages();
        for (; shown < messages.size(); ++shown) {
            const auto& m = messages[shown];
            out << m.index << ": " << (m.cmd ? command_name(*m.cmd) : "not understood");
            if (m.slot >= 0)
                out << " (slot " << m.slot << ')';
            if (m.cmd == sorvex_emulator::command::firmware_update)
                out << ' ' << firmware_verdict(m, device.sent());
            else if (m.error)
                out << " [protocol error " << int(*m.error) << ']';
            out << ", " << m.bytes.size() << " bytes" << Qt::endl;
        }
        if (interrupted)
            app.quit();
    });
    poll.start(50);
    return app.exec();
}
