// How the firmware image goes out: through the real window (offscreen) over a
// pseudo-terminal to the instrument emulator, against a plain blocking write
// of the same bytes to a pseudo-terminal of the same kind in the same run.
//
// Per run it reports the time from the instrument's acceptance (the emulator
// has written its last byte) to the image's last byte read by the emulator,
// the raw write's time from its first call to the same last byte, their
// ratio, and the worst lateness of a 10 ms timer on the window's event loop
// while the image went out.
//
// Run by hand: bin/bench_firmware [--runs N] [--log]
// It works in a fresh temporary home of its own. Without --log the program's
// debug log is dropped, as a release build's would be.
#include "bench_home.h"
#include "sorvex_emulator.h"
#include "sorvex_gui/connect/serial_ports.h"
#include "window_access.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;
using steady = sorvex_emulator::clock;
using sorvex_emulator::command;
using sorvex_emulator::emulator;
using sorvex_emulator::reply;
using peek = sorvex_gui_test_access;

namespace {

void drop_debug(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

double ms(steady::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Agrees to whatever the window asks: the port chooser and the erase question.
class yes_sayer : public QObject {
public:
    yes_sayer()
    {
        connect(&poll_, &QTimer::timeout, this, [] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                box->button(QMessageBox::Ok)->click();
            else if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->accept();
        });
        poll_.start(1);
    }

private:
    QTimer poll_;
};

// How late a 10 ms timer fires, at worst, while it runs.
class probe : public QObject {
public:
    probe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const auto now = steady::now();
            worst_ = std::max(worst_, now - last_ - 10ms);
            last_ = now;
        });
        last_ = steady::now();
        timer_.start(10);
    }
    double worst_ms() const { return ms(worst_); }

private:
    QTimer timer_;
    steady::time_point last_;
    steady::duration worst_{};
};

// The image written whole with blocking writes to a fresh emulator's line;
// the time until the emulator has read its last byte.
std::optional<double> raw_write(const QByteArray& image)
{
    emulator device;
    if (!device.ok())
        return std::nullopt;
    device.script_command(command::firmware_update, reply::silence());
    const int fd = ::open(device.port_name().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    const auto started = steady::now();
    for (int done = 0; done < image.size();) {
        const ssize_t n = ::write(fd, image.constData() + done, std::size_t(image.size() - done));
        if (n < 0 && errno != EINTR)
            break;
        done += int(std::max<ssize_t>(n, 0));
    }
    const bool received = device.wait_for_messages(1, 60s);
    ::close(fd);
    if (!received)
        return std::nullopt;
    return ms(device.messages().at(0).last_byte_at - started);
}

struct program_figures {
    double image_ms = 0;
    double worst_probe_ms = 0;
};

// One update through the window, the acceptance given by hand so the probe
// runs before it.
std::optional<program_figures> program_update(sorvex_gui& window, emulator& device)
{
    const auto until
        = [](const std::function<bool()>& done) { return sorvex_emulator::pump_until(done, 60s); };
    // The user answers the port chooser and the erase question, and is gone
    // before the image goes out: its polling would weigh on the figures.
    auto user = std::make_unique<yes_sayer>();
    device.clear_record();
    device.script_command(command::firmware_update_request, reply::silence());
    device.script_command(command::firmware_update,
        reply::raw(emulator::message(command::firmware_update_succeeded)));

    peek::ui(window).button_firmware->click();
    if (!until([&] { return peek::comm_state(window) == communication_states::connection_acked; }))
        return std::nullopt;
    // The decision second need not pass.
    auto* decision = window.findChild<QTimer*>(QStringLiteral("wait_to_update"));
    decision->stop();
    QMetaObject::invokeMethod(decision, "timeout", Qt::DirectConnection);
    if (!device.wait_for_messages(2, 5s))
        return std::nullopt;
    user.reset();

    probe lateness;
    device.send(emulator::message(command::firmware_update_request_acked));
    if (!device.wait_for_messages(3, 60s)
        || !until([&] { return peek::ui(window).button_firmware->isEnabled(); }))
        return std::nullopt;
    const auto messages = device.messages();
    if (messages.size() != 3 || !device.sent().back().last_byte_at)
        return std::nullopt;
    program_figures f;
    // The emulator's record of its own acceptance: the last item it wrote
    // before the image came.
    std::optional<steady::time_point> accepted;
    for (const auto& s : device.sent()) {
        if (s.bytes == emulator::message(command::firmware_update_request_acked))
            accepted = s.last_byte_at;
    }
    if (!accepted)
        return std::nullopt;
    f.image_ms = ms(messages[2].last_byte_at - *accepted);
    f.worst_probe_ms = lateness.worst_ms();

    // The next press only closes the connection the update left open.
    peek::ui(window).button_firmware->click();
    return f;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    bench_home::restart_inside(argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QStringList args = QCoreApplication::arguments();
    const int runs_at = args.indexOf(QStringLiteral("--runs")) + 1;
    const int runs = runs_at > 0 && runs_at < args.size() ? std::max(1, args[runs_at].toInt()) : 9;
    if (!args.contains(QStringLiteral("--log")))
        qInstallMessageHandler(drop_debug);

    emulator device;
    if (!device.ok()) {
        std::fprintf(stderr, "emulator: %s\n", qPrintable(device.error_string()));
        return 1;
    }
    const QString port_name = device.port_name();
    serial_ports::set_source([port_name] {
        return QList<serial_port_entry>{{port_name, port_name, QStringLiteral("Zentorix")}};
    });

    int status = 0;
    {
        sorvex_gui window;
        const QByteArray image = peek::firmware(window);
        std::vector<double> program_ms;
        std::vector<double> raw_ms;
        double worst_probe = 0;
        for (int run = 1; run <= runs && status == 0; ++run) {
            if (!sorvex_emulator::pump_until([&] { return !peek::port(window).isOpen(); }, 30s)) {
                status = 1;
                break;
            }
            const auto program = program_update(window, device);
            const auto raw = raw_write(image);
            if (!program || !raw) {
                std::fprintf(stderr, "run %d failed\n", run);
                status = 1;
                break;
            }
            program_ms.push_back(program->image_ms);
            raw_ms.push_back(*raw);
            worst_probe = std::max(worst_probe, program->worst_probe_ms);
            std::printf("run %d: %d bytes, acceptance to last byte %.1f ms, raw write %.1f ms "
                        "(x%.2f), worst probe delay %.1f ms\n",
                run, image.size(), program->image_ms, *raw, program->image_ms / *raw,
                program->worst_probe_ms);
        }
        if (status == 0)
            std::printf("median over %d runs: acceptance to last byte %.1f ms, raw write %.1f ms, "
                        "x%.2f (goal 1.2); worst probe delay %.1f ms (goal 50)\n",
                runs, median(program_ms), median(raw_ms), median(program_ms) / median(raw_ms),
                worst_probe);
        sorvex_emulator::pump_until([&] { return !peek::port(window).isOpen(); }, 30s);
    }
    serial_ports::set_source({});
    bench_home::remove();
    return status;
}
