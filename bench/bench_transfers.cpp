// How quickly the editor page's BACKUP and SEND move 256 presets, through the
// real window (offscreen) over a pseudo-terminal to the instrument emulator,
// which answers with no think time of its own.
//
// Per preset it reports the program's turnaround: from the moment the
// emulator has written the last byte of an answer to the moment it reads the
// first byte of the program's next request (both seen from the emulator, so
// the pseudo-terminal's own latency is included twice). And per run, the
// whole transfer: from the press of the button to the final box, and on the
// wire from the first request to the last answer.
//
// Run by hand: bin/bench_transfers [--runs N] [--log] [--under DIR]
// It works in a fresh temporary home of its own (it restarts itself with one),
// made under DIR (default: the system's temporary folder), so it never touches
// a real user's folders. A DIR in memory (/dev/shm) shows what the program
// costs apart from the disk: the backup's files are written as the presets
// arrive and synced to disk once, after the last one, which the whole
// transfer's time includes. Without --log the program's debug log is
// dropped, as a release build's would be.
#include "sorvex_emulator.h"
#include "sorvex_gui/connect/serial_ports.h"
#include "sorvex_gui/sorvex_gui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

using namespace std::chrono_literals;
using steady = sorvex_emulator::clock;

namespace {

constexpr const char* home_marker = "SORVEX_BENCH_HOME";

// The window reads its folders from the environment before main() runs, so
// the sandbox is made here and the program started again inside it.
void run_in_own_home(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(home_marker))
        return;
    QString under = QDir::tempPath();
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--under") == 0)
            under = QString::fromLocal8Bit(argv[i + 1]);
    }
    QTemporaryDir home(under + QStringLiteral("/sorvex-bench-XXXXXX"));
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot make a temporary home\n");
        std::exit(1);
    }
    home.setAutoRemove(false);
    const QByteArray root = home.path().toLocal8Bit();
    ::setenv(home_marker, root.constData(), 1);
    ::setenv("HOME", root.constData(), 1);
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QByteArray path = root + '/' + QByteArray(var).mid(4).toLower();
        ::setenv(var, path.constData(), 1);
    }
    ::setenv("XDG_RUNTIME_DIR", root.constData(), 1);
    ::unsetenv("XDG_DOCUMENTS_DIR");
    ::execv("/proc/self/exe", argv);
    std::fprintf(stderr, "cannot restart: %s\n", std::strerror(errno));
    std::exit(1);
}

void quiet(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// Answers the window's dialogs and boxes as a user who agrees with everything
// would, and remembers the boxes that reported an outcome.
class answerer : public QObject {
public:
    QString folder_name;
    QStringList reports; // "TITLE / TEXT" of every one-button box
    std::optional<steady::time_point> last_report_at;

    answerer()
    {
        poller.setInterval(1);
        connect(&poller, &QTimer::timeout, this, &answerer::poll);
        poller.start();
    }

private:
    QTimer poller;

    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (box->buttons().size() == 1) {
                last_report_at = steady::now();
                reports << box->windowTitle() + QStringLiteral(" / ") + box->text();
            }
            // OK, on a question too.
            box->button(QMessageBox::Ok)->click();
            return;
        }
        if (auto* name = modal->findChild<QLineEdit*>(QStringLiteral("lineEdit"))) {
            name->setText(folder_name);
            modal->findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
            return;
        }
        for (QPushButton* button : modal->findChildren<QPushButton*>()) {
            if (button->text() == QLatin1String("OK")) {
                button->click();
                return;
            }
        }
    }
};

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    return sorvex_emulator::pump_until(done, timeout);
}

double ms(steady::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct run_figures {
    std::vector<double> turnaround_ms;
    double press_to_box_ms = 0;
    double wire_ms = 0;
};

// From the emulator's record of one transfer of 256 requests.
std::optional<run_figures> figures_of(
    const std::vector<sorvex_emulator::received_message>& messages, steady::time_point pressed,
    steady::time_point box_at)
{
    if (messages.size() != 256)
        return std::nullopt;
    run_figures f;
    for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
        if (!messages[i].answered_at)
            return std::nullopt;
        f.turnaround_ms.push_back(ms(messages[i + 1].first_byte_at - *messages[i].answered_at));
    }
    if (!messages.back().answered_at)
        return std::nullopt;
    f.press_to_box_ms = ms(box_at - pressed);
    f.wire_ms = ms(*messages.back().answered_at - messages.front().first_byte_at);
    return f;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const auto index = std::size_t(p * double(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void print(const char* what, const std::vector<run_figures>& runs)
{
    std::vector<double> all;
    for (const run_figures& r : runs)
        all.insert(all.end(), r.turnaround_ms.begin(), r.turnaround_ms.end());
    std::printf(
        "%s: turnaround per preset over %zu presets: p50 %.3f ms, p95 %.3f ms, max %.3f ms\n", what,
        all.size(), percentile(all, 0.5), percentile(all, 0.95),
        *std::max_element(all.begin(), all.end()));
    for (std::size_t i = 0; i < runs.size(); ++i)
        std::printf("%s run %zu: press to final box %.1f ms, first request to last answer %.1f ms "
                    "(p95 turnaround %.3f ms)\n",
            what, i + 1, runs[i].press_to_box_ms, runs[i].wire_ms,
            percentile(runs[i].turnaround_ms, 0.95));
}

} // namespace

int main(int argc, char** argv)
{
    run_in_own_home(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    int runs = 3;
    bool log = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--log") == 0)
            log = true;
        else if (std::strcmp(argv[i], "--under") == 0)
            ++i;
    }
    if (!log)
        qInstallMessageHandler(quiet);

    sorvex_emulator::emulator device;
    if (!device.ok()) {
        std::fprintf(stderr, "emulator: %s\n", qPrintable(device.error_string()));
        return 1;
    }
    std::vector<proto::Preset> presets;
    for (std::uint32_t slot = 0; slot < 256; ++slot)
        presets.push_back(sorvex_emulator::full_preset(slot, "PRESET " + std::to_string(slot)));
    device.set_presets(presets);
    const QString port_name = device.port_name();
    serial_ports::set_source([port_name] {
        return QList<serial_port_entry>{{port_name, port_name, {}}};
    });

    int status = 0;
    {
        sorvex_gui window;
        auto* backup = window.findChild<QPushButton*>(QStringLiteral("button_backup"));
        auto* send = window.findChild<QPushButton*>(QStringLiteral("button_send"));
        auto* port = window.findChild<QSerialPort*>();
        const auto ready = [&] { return send->isEnabled() && !port->isOpen(); };
        answerer boxes;

        std::vector<run_figures> backups;
        std::vector<run_figures> sends;
        for (int run = 0; run < runs && status == 0; ++run) {
            if (!pump_until(ready, 30s)) {
                std::fprintf(stderr, "the window did not become ready\n");
                status = 1;
                break;
            }
            device.clear_record();
            boxes.reports.clear();
            boxes.folder_name = QStringLiteral("BENCH %1").arg(run + 1);
            auto pressed = steady::now();
            backup->click();
            if (!pump_until([&] { return !boxes.reports.isEmpty() && !port->isOpen(); }, 60s)
                || boxes.reports
                    != QStringList{QStringLiteral("BACKUP FINISHED / ALL PRESETS RECEIVED")}) {
                std::fprintf(
                    stderr, "the backup failed: %s\n", qPrintable(boxes.reports.join("; ")));
                status = 1;
                break;
            }
            auto figures = figures_of(device.messages(), pressed, *boxes.last_report_at);
            if (!figures) {
                std::fprintf(stderr, "the backup's record is incomplete\n");
                status = 1;
                break;
            }
            backups.push_back(*figures);

            if (!pump_until(ready, 30s)) {
                std::fprintf(stderr, "the window did not become ready\n");
                status = 1;
                break;
            }
            device.clear_record();
            boxes.reports.clear();
            pressed = steady::now();
            send->click();
            if (!pump_until([&] { return !boxes.reports.isEmpty() && !port->isOpen(); }, 60s)
                || boxes.reports
                    != QStringList{QStringLiteral("NOTIFICATION / ALL PRESETS RESTORED")}) {
                std::fprintf(stderr, "the send failed: %s\n", qPrintable(boxes.reports.join("; ")));
                status = 1;
                break;
            }
            figures = figures_of(device.messages(), pressed, *boxes.last_report_at);
            if (!figures) {
                std::fprintf(stderr, "the send's record is incomplete\n");
                status = 1;
                break;
            }
            sends.push_back(*figures);
        }
        if (status == 0) {
            print("backup", backups);
            print("send", sends);
        }
        pump_until(ready, 30s);
    }
    serial_ports::set_source({});
    QDir(qEnvironmentVariable(home_marker)).removeRecursively();
    return status;
}
