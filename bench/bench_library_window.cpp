// How long the GUI thread of the real window (offscreen) stands still while
// it fills its computer library from a documents folder of many bank sets:
// at start-up, where the folder is scanned in a worker and the items are made
// between events, and in the rescan that a cancelled backup waits for, which
// is one step by design; and while SAVE and IMPORT put a set of 256 presets
// into that library, from the press to the controls given back (the boxes
// they open answered as soon as they show).
//
// A zero timer ticks at every turn of the event loop; the longest gap between
// two ticks is the longest step the GUI thread took. The window's constructor
// is not counted: it ends before the event loop runs, and its work does not
// grow with the library.
//
// Run by hand: bin/bench_library_window [--sets N] [--runs N] [--log]
// It works in a fresh temporary home of its own. The documents folder gets N
// bank sets (hard links to the library of N sets kept in
// SORVEX_BENCH_LIBRARIES when there is one on the same disk, else written
// afresh), beside the FACTORY and INITIAL sets that the first start copies.
#include "bench_home.h"
#include "bench_library.h"
#include "modal_helper.h"
#include "sorvex_gui/folder_chooser.h"
#include "sorvex_gui/lists/library_update.h"
#include "window_access.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include <unistd.h>

using peek = sorvex_gui_test_access;
using sorvex_test::expect;
using sorvex_test::modal_answer;

namespace {

void drop_debug(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// Every file of `from` hard-linked into `to`, folders made as needed.
bool link_tree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    QString made;
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        const QString folder = QFileInfo(target).path();
        if (folder != made) {
            if (!QDir().mkpath(folder))
                return false;
            made = folder;
        }
        if (::link(QFile::encodeName(file).constData(), QFile::encodeName(target).constData()) != 0)
            return false;
    }
    return true;
}

bool make_documents(const QString& documents, int sets)
{
    const QString kept = qEnvironmentVariable("SORVEX_BENCH_LIBRARIES");
    if (!kept.isEmpty()) {
        const QString library = bench_library::library_path(kept, sets);
        if (bench_library::write_library(library, sets) && link_tree(library, documents))
            return true;
        QDir(documents).removeRecursively();
    }
    return bench_library::write_library(documents, sets);
}

// Runs the event loop until `done` holds, and tells the longest step it took
// meanwhile and when `done` came to hold. `start`, when given, runs in a step
// of its own after the first tick, and the time is counted from that tick:
// whatever was left to do from before is not the started work's. The probe
// ticks on in the loops that `start` opens.
struct step_watch {
    double longest_ms = 0;
    double until_ms = 0;

    explicit step_watch(const std::function<bool()>& done, const std::function<void()>& start = {})
    {
        QElapsedTimer clock;
        qint64 last_tick = 0;
        bool started = !start;
        QEventLoop loop;
        QTimer probe;
        probe.setInterval(0);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (!started) {
                started = true;
                clock.start();
                QTimer::singleShot(0, &loop, start);
                return;
            }
            longest_ms = std::max(longest_ms, double(now - last_tick) / 1e6);
            last_tick = now;
            if (done())
                loop.quit();
        });
        clock.start();
        probe.start();
        loop.exec();
        until_ms = double(last_tick) / 1e6;
    }
};

// The save dialog given `name`, and OK.
sorvex_test::expected_box name_set(const QString& name)
{
    return expect().title("SELECT SORVEX").answer(modal_answer::call([name](QWidget* dialog) {
        dialog->findChild<QLineEdit*>()->setText(name);
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == QLatin1String("OK"))
                return button->click();
        }
    }));
}

// Presses `button`, answers the boxes expected, in order, as they show, and
// watches the steps until the press has returned, the controls are back and
// the library is settled; nothing, with why on stderr, when the boxes were
// not the ones expected.
std::optional<step_watch> press(Ui::sorvex& ui, QPushButton& button,
    const QVector<sorvex_test::expected_box>& expected, const char* what)
{
    // Each press has a helper of its own: another one still polling would
    // close this press's boxes as unexpected.
    sorvex_test::modal_helper boxes(60000);
    for (const sorvex_test::expected_box& box : expected)
        boxes.expect(box);
    // The rescan before deleted the old library's items: what the allocator
    // does with them is its cost, not the press's.
    bench_library::settle_freed_memory();
    bool returned = false;
    const step_watch watched(
        [&] { return returned && button.isEnabled() && !lists::library_update::busy(*ui.list_pc); },
        [&] {
            button.click();
            returned = true;
        });
    if (boxes.ok())
        return watched;
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(boxes.report()));
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    bench_home::restart_inside(argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QStringList args = QCoreApplication::arguments();
    const auto number = [&](const char* option, int otherwise) {
        const int at = args.indexOf(QLatin1String(option)) + 1;
        return at > 0 && at < args.size() ? std::max(1, args[at].toInt()) : otherwise;
    };
    const int sets = number("--sets", 1000);
    const int runs = number("--runs", 3);
    if (!args.contains(QStringLiteral("--log")))
        qInstallMessageHandler(drop_debug);

    int status = 0;
    if (!make_documents(sorvex_gui::documentsFolder, sets)) {
        std::fprintf(stderr, "cannot write %d sets into the documents folder\n", sets);
        status = 1;
    }
    // A set outside the library, to import.
    const QString outside
        = qEnvironmentVariable(bench_home::marker) + QStringLiteral("/outside/IMPORTED");
    if (status == 0 && !bench_library::write_set(outside)) {
        std::fprintf(stderr, "cannot write the set to import\n");
        status = 1;
    }
    folder_chooser::set_source(
        [outside](QWidget*, const QString&, const QString&) { return outside; });
    const QString saved = sorvex_gui::documentsFolder + QStringLiteral("/SAVED");
    const QString imported = sorvex_gui::documentsFolder + QStringLiteral("/IMPORTED");

    double worst_start_up = 0;
    double worst_after = 0;
    double worst_save = 0;
    double worst_import = 0;
    for (int run = 1; run <= runs && status == 0; ++run) {
        QElapsedTimer constructed;
        constructed.start();
        auto window = std::make_unique<sorvex_gui>();
        window->show();
        const double constructor_ms = double(constructed.nsecsElapsed()) / 1e6;
        Ui::sorvex& ui = peek::ui(*window);
        const step_watch start_up([&] { return ui.button_send->isEnabled(); });
        if (ui.list_pc->topLevelItemCount() < sets) {
            std::fprintf(stderr, "run %d: the library shows %d entries\n", run,
                ui.list_pc->topLevelItemCount());
            status = 1;
            break;
        }

        QElapsedTimer waited;
        waited.start();
        peek::rescan_library(*window);
        const double waited_ms = double(waited.nsecsElapsed()) / 1e6;
        const step_watch after([&] { return !lists::library_update::busy(*ui.list_pc); });

        // The first run makes both sets; the later ones replace them.
        QVector<sorvex_test::expected_box> save_boxes{name_set(QStringLiteral("SAVED"))};
        if (QFileInfo::exists(saved))
            save_boxes << expect().title("WARNING");
        save_boxes << expect().text("SAVE COMPLETED");
        const auto save = press(ui, *ui.button_save, save_boxes, "SAVE");
        QVector<sorvex_test::expected_box> import_boxes;
        if (QFileInfo::exists(imported))
            import_boxes << expect().text(
                "FILE ALREADY EXISTS\n ARE YOU SURE YOU WANT TO REPLACE IT?");
        const auto import
            = save ? press(ui, *ui.button_browse, import_boxes, "IMPORT") : std::nullopt;
        if (!import || !lists::list_helper::find(saved, *ui.list_pc)
            || !lists::list_helper::find(imported, *ui.list_pc)) {
            std::fprintf(stderr, "run %d: the saved or the imported set is not shown\n", run);
            status = 1;
            break;
        }

        worst_start_up = std::max(worst_start_up, start_up.longest_ms);
        worst_after = std::max(worst_after, after.longest_ms);
        worst_save = std::max(worst_save, save->longest_ms);
        worst_import = std::max(worst_import, import->longest_ms);
        std::printf("run %d, %d sets: constructor %.1f ms; start-up: library shown after %.1f ms, "
                    "longest step %.1f ms; rescan waited for: %.1f ms in one step, then longest "
                    "step %.1f ms until its old items were gone (%.1f ms); SAVE: longest step "
                    "%.1f ms, controls back after %.1f ms; IMPORT: longest step %.1f ms, controls "
                    "back after %.1f ms\n",
            run, sets, constructor_ms, start_up.until_ms, start_up.longest_ms, waited_ms,
            after.longest_ms, after.until_ms, save->longest_ms, save->until_ms, import->longest_ms,
            import->until_ms);
    }
    if (status == 0)
        std::printf("worst of %d runs: longest step %.1f ms at start-up, %.1f ms after a rescan "
                    "waited for, %.1f ms during a SAVE, %.1f ms during an IMPORT\n",
            runs, worst_start_up, worst_after, worst_save, worst_import);
    bench_home::remove();
    return status;
}
