// How quickly the editor page's BACKUP and SEND and the updater page's BACKUP
// and RESTORE move 256 presets, through the real window (offscreen) over a
// pseudo-terminal to the instrument emulator, which answers with no think time
// of its own. The four run in turn in every run, so that the two pages'
// figures are taken under the same load.
//
// Per preset it reports the program's turnaround: from the moment the
// emulator has written the last byte of an answer to the moment it reads the
// first byte of the program's next request (both seen from the emulator, so
// the pseudo-terminal's own latency is included twice). And per run, the
// whole transfer: from the press of the button to the final box (the updater
// page's outcome in its information box), and on the wire from the first
// request to the last answer. A send and a restore wait for the line to stay
// quiet after the last answer before they report, which the press-to-outcome
// time includes.
//
// Run by hand: bin/bench_transfers [--runs N] [--log] [--under DIR]
// It works in a fresh temporary home of its own (it restarts itself with one),
// made under DIR (default: the system's temporary folder), so it never touches
// a real user's folders. A DIR in memory (/dev/shm) shows what the program
// costs apart from the disk: the backup's files are written as the presets
// arrive and synced to disk once, after the last one, which the whole
// transfer's time includes. Without --log the program's debug log is
// dropped, as a release build's would be.
#include "bench_home.h"
#include "sorvex_emulator.h"
#include "sorvex_gui/connect/serial_ports.h"
#include "sorvex_gui/sorvex_gui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSerialPort>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using steady = sorvex_emulator::clock;

namespace {

// The folder under which the temporary home is made: --under DIR, or the
// system's temporary folder.
QString home_parent(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--under") == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    }
    return QDir::tempPath();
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
        std::printf("%s run %zu: press to outcome %.1f ms, first request to last answer %.1f ms "
                    "(p95 turnaround %.3f ms)\n",
            what, i + 1, runs[i].press_to_box_ms, runs[i].wire_ms,
            percentile(runs[i].turnaround_ms, 0.95));
}

} // namespace

int main(int argc, char** argv)
{
    bench_home::restart_inside(argv, home_parent(argc, argv));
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
        presets.push_back(
            sorvex_emulator::full_preset(slot, sorvex_emulator::generated_name(slot)));
    device.set_presets(presets);
    const QString port_name = device.port_name();
    serial_ports::set_source([port_name] {
        return QList<serial_port_entry>{{port_name, port_name, {}}};
    });

    int status = 0;
    {
        sorvex_gui window;
        const auto button
            = [&](const char* name) { return window.findChild<QPushButton*>(QLatin1String(name)); };
        auto* toggler = button("button_toggler");
        auto* port = window.findChild<QSerialPort*>();
        auto* information = window.findChild<QLabel*>(QStringLiteral("active_info_text"));
        const auto ready = [&] {
            return button("button_send")->isEnabled() && button("button_send2")->isEnabled()
                && !port->isOpen();
        };
        answerer boxes;

        // Each transfer is pressed on its page and ends with its outcome: the
        // one box it shows, or the updater page's text.
        struct transfer {
            const char* name;
            const char* button;
            bool updater_page;
            QString outcome;
            std::vector<run_figures> runs;
        };
        std::vector<transfer> transfers{
            {"backup", "button_backup", false,
                QStringLiteral("BACKUP FINISHED / ALL PRESETS RECEIVED"), {}},
            {"send", "button_send", false, QStringLiteral("NOTIFICATION / ALL PRESETS RESTORED"),
                {}},
            {"updater backup", "button_backup2", true, QStringLiteral("BACKUP SUCCEEDED"), {}},
            {"restore", "button_send2", true, QStringLiteral("RESTORE SUCCEEDED"), {}},
        };
        bool on_updater_page = false;
        for (int run = 0; run < runs && status == 0; ++run) {
            boxes.folder_name = QStringLiteral("BENCH %1").arg(run + 1);
            for (transfer& t : transfers) {
                if (!pump_until(ready, 30s)) {
                    std::fprintf(stderr, "the window did not become ready\n");
                    status = 1;
                    break;
                }
                if (t.updater_page != on_updater_page) {
                    toggler->click();
                    on_updater_page = t.updater_page;
                }
                device.clear_record();
                boxes.reports.clear();
                information->clear();
                std::optional<steady::time_point> outcome_at;
                // The outcome's time is when it shows, as the box's is; the
                // transfer has ended once the port has closed too.
                const auto ended = [&] {
                    if (t.updater_page && !outcome_at && information->text() == t.outcome)
                        outcome_at = steady::now();
                    const bool shown
                        = t.updater_page ? outcome_at.has_value() : !boxes.reports.isEmpty();
                    return shown && !port->isOpen();
                };
                const auto pressed = steady::now();
                button(t.button)->click();
                const bool done = pump_until(ended, 60s);
                const QStringList expected
                    = t.updater_page ? QStringList() : QStringList{t.outcome};
                if (!done || boxes.reports != expected) {
                    std::fprintf(stderr, "the %s failed: %s %s\n", t.name,
                        qPrintable(boxes.reports.join("; ")), qPrintable(information->text()));
                    status = 1;
                    break;
                }
                const auto figures = figures_of(device.messages(), pressed,
                    t.updater_page ? *outcome_at : *boxes.last_report_at);
                if (!figures) {
                    std::fprintf(stderr, "the %s's record is incomplete\n", t.name);
                    status = 1;
                    break;
                }
                t.runs.push_back(*figures);
            }
        }
        if (status == 0) {
            for (const transfer& t : transfers)
                print(t.name, t.runs);
        }
        if (on_updater_page)
            toggler->click();
        pump_until(ready, 30s);
    }
    serial_ports::set_source({});
    bench_home::remove();
    return status;
}
