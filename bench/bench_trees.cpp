// The computer library is filled from the whole documents folder at start-up
// and after every backup, save and import; the batch is built on every send
// and save. Both run while the user waits, as do the save and the import of a
// set as a whole.
#include "sorvex_gui/folder_replacement.h"
#include "sorvex_gui/lists/list_helper.h"
#include "sorvex_gui/preset_helper.h"
#include "sorvex_gui/preset_sets.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>

namespace {

using lists::list_helper;

constexpr int bank_sets = 100;

QTemporaryDir* scratch = nullptr;

QString documents()
{
    return scratch->path() + "/Sorvex Preset Manager";
}

// A library of two sets, as on a first start.
QString small_documents()
{
    return scratch->path() + "/small/Sorvex Preset Manager";
}

// A set outside the library, to import.
QString outside_set()
{
    return scratch->path() + "/outside/IMPORTED";
}

bool write_set(const QString& root)
{
    for (std::uint32_t id = 0; id < 256; ++id) {
        if (id % 64 == 0 && !QDir().mkpath(root + '/' + preset_helper::bank_folder(id)))
            return false;
        proto::Preset preset;
        preset.set_id(id);
        preset.set_name("P" + std::to_string(id));
        preset.set_legato(true);
        const QByteArray bytes = preset_helper::preset_to_byteArray(preset);
        QFile file(preset_helper::file_path(root, id, preset.name()));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// 100 bank sets of 256 preset files, written once for all benchmarks, the
// small library and the set to import.
bool make_documents_folder()
{
    for (int set = 0; set < bank_sets; ++set) {
        if (!write_set(documents() + QStringLiteral("/SET %1").arg(set, 3, 10, QChar('0'))))
            return false;
    }
    return write_set(small_documents() + "/FACTORY") && write_set(small_documents() + "/INITIAL")
        && write_set(outside_set());
}

void fill_library(benchmark::State& state)
{
    for (auto _ : state) {
        auto tree = std::make_unique<QTreeWidget>();
        const unsigned presets = list_helper::insert_all_on_root(*tree, documents());
        benchmark::DoNotOptimize(presets);
        state.PauseTiming();
        if (presets != 256u * bank_sets)
            state.SkipWithError("wrong preset count");
        tree.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(fill_library)->Unit(benchmark::kMillisecond);

// The part a worker thread does.
void scan_library(benchmark::State& state)
{
    for (auto _ : state) {
        auto scan = list_helper::scan_path(documents());
        benchmark::DoNotOptimize(scan);
    }
}
BENCHMARK(scan_library)->Unit(benchmark::kMillisecond);

// The part left to the GUI thread.
void apply_library(benchmark::State& state)
{
    const auto scan = list_helper::scan_path(documents());
    for (auto _ : state) {
        auto tree = std::make_unique<QTreeWidget>();
        benchmark::DoNotOptimize(list_helper::apply_on_root(*tree, scan));
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(apply_library)->Unit(benchmark::kMillisecond);

void make_batch(benchmark::State& state)
{
    QTreeWidget wd;
    if (list_helper::insert_known_dir(wd, documents() + "/SET 042", true)
        != enums::dir_outcomes::ok)
        state.SkipWithError("the working set did not load");
    for (auto _ : state) {
        auto batch = list_helper::make_batch(wd);
        if (!std::holds_alternative<list_helper::batch>(batch))
            state.SkipWithError("the batch failed");
        benchmark::DoNotOptimize(batch);
    }
}
BENCHMARK(make_batch)->Unit(benchmark::kMillisecond);

// The library the save and the import rescan: 0 for the small one, 1 for the
// one of 100 sets.
QString library_for(const benchmark::State& state)
{
    return state.range(0) == 0 ? small_documents() : documents();
}

// What SAVE does once the name is chosen: the batch, the set written into the
// scratch folder and moved in place of the one of that name, and the rescan.
void save_set(benchmark::State& state)
{
    const QString library = library_for(state);
    const QString target = library + "/SAVED";
    QTreeWidget wd;
    QTreeWidget pc;
    list_helper::insert_known_dir(wd, small_documents() + "/FACTORY", true);
    list_helper::insert_all_on_root(pc, library);
    for (auto _ : state) {
        const auto batch = list_helper::make_batch(wd);
        if (!std::holds_alternative<list_helper::batch>(batch)) {
            state.SkipWithError("the batch failed");
            break;
        }
        const auto& presets = std::get<list_helper::batch>(batch);
        if (!preset_sets::write_bank_set(presets.data(), presets.size(), target)) {
            state.SkipWithError("the save failed");
            break;
        }
        list_helper::apply_update(pc, list_helper::scan_path(library));
    }
    folder_safety::remove_tree(target);
}
BENCHMARK(save_set)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What IMPORT does once the folder is chosen (from the second run on, over
// the copy of the run before): the decision, the copy into the library's
// scratch folder, the move in place, and the rescan.
void import_set(benchmark::State& state)
{
    const QString library = library_for(state);
    QTreeWidget pc;
    list_helper::insert_all_on_root(pc, library);
    for (auto _ : state) {
        const auto decision = preset_sets::decide_import(outside_set(), library);
        const auto copied = preset_sets::import_copy(outside_set(), library + '/' + decision.name);
        if (!copied.found_preset || !copied.failures.isEmpty() || !copied.moved_in) {
            state.SkipWithError("the import failed");
            break;
        }
        list_helper::apply_update(pc, list_helper::scan_path(library));
    }
    folder_safety::remove_tree(library + "/IMPORTED");
}
BENCHMARK(import_set)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Each batch logs one line per preset; with SORVEX_BENCH_LOG set the log is
// written (to stderr) as the program does, otherwise it is dropped.
void drop_log(QtMsgType, const QMessageLogContext&, const QString&) { }

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("SORVEX_BENCH_LOG"))
        qInstallMessageHandler(drop_log);
    list_helper helper;

    QTemporaryDir dir;
    scratch = &dir;
    if (!dir.isValid() || !make_documents_folder()) {
        fprintf(stderr, "could not write the documents folder\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
