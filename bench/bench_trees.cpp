// The computer library is filled from the whole documents folder at start-up
// and after every backup, save and import; the batch is built on every send
// and save. Both run while the user waits, as do the save and the import of a
// set as a whole.
//
// The library's benchmarks run on libraries of 100 and 1,000 bank sets
// (fill_library/100, fill_library/1000, ...), beside list_library_floor, the
// cost of listing the same folders with the system's plainest calls. Each
// large library is written once per run, or kept in the folder that
// SORVEX_BENCH_LIBRARIES names. Every benchmark warms up first, so that both
// sizes are timed alike: the first pass through a large library also pays for
// every page of memory it touches for the first time (see it with
// --benchmark_min_warmup_time=0). Nor does either size hand its memory back
// to the system between iterations (see keep_freed_memory()).
//
// Other tools name preset files in their own ways, and the scan names such
// a file's preset by what the file holds. scan_named_by/other_tool:1/sets:40
// rescans a library of 40 sets (10,240 files) named so, .../sets:1000 one of
// 1,000 sets, and other_tool:0 the same libraries under the program's own
// names; each rescan is handed what the scan before read, as the window
// does. first_scan_ms is the scan that opened the other tool's files for
// the first time in the run, kept_bytes_per_file what remained of it for the
// next scan. stat_library_floor/sets:N lists the same libraries and stat()s
// each file: no scan that tells whether a file has changed can beat it.
//
// Saving and importing a set run into libraries of 2 (a first start), 100
// and 1,000 sets (save_set/2, ..., import_set/1000), beside
// synced_write_floor, the cost of writing and syncing a set's files with the
// system's plainest calls: the work itself, without the program.
#include "bench_library.h"
#include "sorvex_gui/folder_replacement.h"
#include "sorvex_gui/lists/library_update.h"
#include "sorvex_gui/lists/list_helper.h"
#include "sorvex_gui/preset_sets.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

using lists::list_helper;

QTemporaryDir* scratch = nullptr;

// A documents folder of `sets` bank sets of 256 preset files, written the
// first time a benchmark asks for it and kept for the rest of the run.
QString library(int sets)
{
    static std::map<int, QString> written;
    if (auto found = written.find(sets); found != written.end())
        return found->second;
    const QString root
        = bench_library::library_path(bench_library::libraries_folder(scratch->path()), sets);
    if (!bench_library::write_library(root, sets)) {
        fprintf(stderr, "could not write the library of %d sets\n", sets);
        std::exit(1);
    }
    return written[sets] = root;
}

QString library(const benchmark::State& state)
{
    return library(static_cast<int>(state.range(0)));
}

std::uint64_t presets_in(const benchmark::State& state)
{
    return 256u * static_cast<std::uint64_t>(state.range(0));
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

bool make_small_sets()
{
    return bench_library::write_set(small_documents() + "/FACTORY")
        && bench_library::write_set(small_documents() + "/INITIAL")
        && bench_library::write_set(outside_set());
}

// Lets the allocator finish with what was freed while the timing was paused;
// left alone, it would charge the deletion of one iteration's tree to the
// next iteration.
using bench_library::settle_freed_memory;

// A library's tree is deleted whole between two iterations, which the
// program never does while it runs: a rescan frees the old items below the
// new ones. glibc hands freed memory at the top of the heap back to the
// system once it passes a threshold that it raises up to 64 MB. The 100-set
// library stays below it and keeps its memory from one iteration to the next;
// the 1,000-set library's 150 MB went back each time, and the next iteration
// paid for faulting every page in again (about 170 ms here, most of the
// difference between its iterations). Both sizes keep their memory instead.
void keep_freed_memory()
{
#ifdef __GLIBC__
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

void library_sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
}

// Start-up's fill as one call: the scan and the items.
void fill_library(benchmark::State& state)
{
    const QString documents = library(state);
    for (auto _ : state) {
        auto tree = std::make_unique<QTreeWidget>();
        const unsigned presets = list_helper::insert_all_on_root(*tree, documents);
        benchmark::DoNotOptimize(presets);
        state.PauseTiming();
        if (presets != presets_in(state))
            state.SkipWithError("wrong preset count");
        tree.reset();
        settle_freed_memory();
        state.ResumeTiming();
    }
}
BENCHMARK(fill_library)->Apply(library_sizes);

// The part a worker thread does.
void scan_library(benchmark::State& state)
{
    const QString documents = library(state);
    for (auto _ : state) {
        auto scan = list_helper::scan_path(documents);
        benchmark::DoNotOptimize(scan);
        state.PauseTiming();
        if (scan.entry.preset_count != presets_in(state))
            state.SkipWithError("wrong preset count");
        scan = {};
        settle_freed_memory();
        state.ResumeTiming();
    }
}
BENCHMARK(scan_library)->Apply(library_sizes);

// A library of `sets` sets, its files named as the program names them or as
// another tool does.
QString named_library(bench_library::naming how, int sets)
{
    static std::map<std::pair<bench_library::naming, int>, QString> written;
    if (auto found = written.find({how, sets}); found != written.end())
        return found->second;
    const QString root
        = bench_library::library_path(bench_library::libraries_folder(scratch->path())
                + (how == bench_library::naming::own ? QStringLiteral("/named by the program")
                                                     : QStringLiteral("/named by another tool")),
            sets);
    if (!bench_library::write_library(root, sets, how)) {
        fprintf(stderr, "could not write the library of %d sets\n", sets);
        std::exit(1);
    }
    return written[{how, sets}] = root;
}

// What the allocator holds for the program, mapped blocks included.
std::size_t heap_in_use()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#else
    return 0;
#endif
}

// A rescan, every scan after the first, which hands what the other tool's
// files held on to the next as the window does.
void scan_named_by(benchmark::State& state)
{
    const auto how
        = state.range(0) == 0 ? bench_library::naming::own : bench_library::naming::other_tool;
    const int sets = static_cast<int>(state.range(1));
    const QString documents = named_library(how, sets);
    const std::uint64_t presets = 256u * static_cast<std::uint64_t>(sets);
    foreign_names known;
    QElapsedTimer clock;
    clock.start();
    const std::size_t heap_before = heap_in_use();
    {
        const auto first = list_helper::scan_path(documents);
        state.counters["first_scan_ms"] = double(clock.nsecsElapsed()) / 1e6;
        if (first.entry.preset_count != presets)
            state.SkipWithError("wrong preset count");
        known = first.names;
    }
    // What the names kept for the next scan hold, the scan's items gone.
    state.counters["kept_bytes_per_file"] = double(heap_in_use() - heap_before) / double(presets);
    for (auto _ : state) {
        auto scan = list_helper::scan_path(documents, known);
        benchmark::DoNotOptimize(scan);
        state.PauseTiming();
        // The names of the presets, not of their files.
        if (scan.entry.preset_count != presets
            || scan.entry.children.front().children.front().children.front().text != "P0")
            state.SkipWithError("wrong presets");
        known = scan.names;
        scan = {};
        settle_freed_memory();
        state.ResumeTiming();
    }
}
BENCHMARK(scan_named_by)
    ->ArgNames({"other_tool", "sets"})
    ->Args({0, 40})
    ->Args({1, 40})
    ->Args({0, 1000})
    ->Args({1, 1000})
    ->Unit(benchmark::kMillisecond);

// What a scan cannot beat: the same folders and names through the system's
// own directory calls, unsorted, with the entry type the listing reports.
std::uint64_t list_floor(const QByteArray& folder)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return 0;
    std::uint64_t files = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        bool is_dir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            is_dir = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISDIR(st.st_mode);
        }
        if (is_dir)
            files += list_floor(folder + '/' + entry->d_name);
        else
            ++files;
    }
    ::closedir(dir);
    return files;
}

// The floor of any check that a file has not changed: the same listing,
// each file stat()ed as well (links followed, as the scan does), over the
// libraries that scan_named_by names as another tool does.
std::uint64_t list_and_stat_floor(const QByteArray& folder)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return 0;
    std::uint64_t files = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat st;
        const QByteArray path = folder + '/' + entry->d_name;
        if (::stat(path.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            files += list_and_stat_floor(path);
        else if (S_ISREG(st.st_mode))
            ++files;
    }
    ::closedir(dir);
    return files;
}

void stat_library_floor(benchmark::State& state)
{
    const int sets = static_cast<int>(state.range(0));
    const QByteArray documents
        = QFile::encodeName(named_library(bench_library::naming::other_tool, sets));
    for (auto _ : state) {
        const std::uint64_t files = list_and_stat_floor(documents);
        benchmark::DoNotOptimize(files);
        if (files != 256u * static_cast<std::uint64_t>(sets))
            state.SkipWithError("wrong file count");
    }
}
BENCHMARK(stat_library_floor)->ArgName("sets")->Arg(40)->Arg(1000)->Unit(benchmark::kMillisecond);

void list_library_floor(benchmark::State& state)
{
    const QByteArray documents = QFile::encodeName(library(state));
    for (auto _ : state) {
        const std::uint64_t files = list_floor(documents);
        benchmark::DoNotOptimize(files);
        if (files != presets_in(state))
            state.SkipWithError("wrong file count");
    }
}
BENCHMARK(list_library_floor)->Apply(library_sizes);

// The part left to the GUI thread: the items of a scan, into an empty tree.
void apply_library(benchmark::State& state)
{
    const auto scan = list_helper::scan_path(library(state));
    for (auto _ : state) {
        auto tree = std::make_unique<QTreeWidget>();
        benchmark::DoNotOptimize(list_helper::apply_on_root(*tree, scan));
        state.PauseTiming();
        tree.reset();
        settle_freed_memory();
        state.ResumeTiming();
    }
}
BENCHMARK(apply_library)->Apply(library_sizes);

// The GUI thread's part of a rescan that the caller waits for (SAVE,
// IMPORT), over a library on screen: the step that shows the new items in
// place of the old ones. The old items are deleted afterwards, between
// events, untimed.
void rescan_library(benchmark::State& state)
{
    const auto scan = list_helper::scan_path(library(state));
    QTreeWidget tree;
    tree.show();
    list_helper::apply_on_root(tree, scan);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        list_helper::apply_update(tree, scan);
        state.PauseTiming();
        // The old items are deleted between events.
        while (lists::library_update::busy(tree))
            QCoreApplication::processEvents();
        settle_freed_memory();
        state.ResumeTiming();
    }
}
BENCHMARK(rescan_library)->Apply(library_sizes);

// The same rescan made between events (start-up, a completed backup): the
// time until the library shows the new items, and the longest the event loop
// waited meanwhile, up to the deletion of the old items. A zero timer ticks
// at every turn of the loop; the longest gap between two ticks is the
// longest step.
void rescan_in_slices(benchmark::State& state)
{
    const auto scan
        = std::make_shared<const list_helper::path_scan>(list_helper::scan_path(library(state)));
    QTreeWidget tree;
    tree.show();
    list_helper::apply_on_root(tree, *scan);
    QCoreApplication::processEvents();

    double longest_step = 0;
    double old_items_gone = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 last_tick = 0;
        qint64 longest = 0;
        qint64 shown = -1;
        QEventLoop loop;
        QTimer probe;
        probe.setInterval(0);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last_tick);
            last_tick = now;
            if (shown >= 0 && !lists::library_update::busy(tree))
                loop.quit();
        });
        clock.start();
        probe.start();
        lists::library_update::start(tree, scan, [&] { shown = clock.nsecsElapsed(); });
        loop.exec();
        state.SetIterationTime(double(shown) / 1e9);
        longest_step = std::max(longest_step, double(longest) / 1e6);
        old_items_gone = std::max(old_items_gone, double(last_tick) / 1e6);
    }
    state.counters["longest_step_ms"] = longest_step;
    state.counters["old_items_gone_ms"] = old_items_gone;
}
BENCHMARK(rescan_in_slices)->Apply(library_sizes)->UseManualTime();

void make_batch(benchmark::State& state)
{
    QTreeWidget wd;
    if (list_helper::insert_known_dir(wd, library(100) + "/SET 0042", true)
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

// The library that a save or an import of bench_library::write_set's set
// goes into: the two sets of a first start, or a library of 100 or 1,000.
QString library_for(const benchmark::State& state)
{
    return state.range(0) == 2 ? small_documents() : library(state);
}

void save_and_import_sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(2)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
}

// What the library shows once a set was written at `written`, as SAVE and
// IMPORT bring it in step: the set alone read again and its item put in
// place. False when the library could not follow the set so (the program
// would rescan it whole).
bool show_written(QTreeWidget& library_tree, const QString& library, const QString& written)
{
    return list_helper::apply_entry(
        library_tree, list_helper::scan_entry_of(library, QFileInfo(written).fileName()));
}

// What SAVE does once the name is chosen: the batch, the set written into the
// scratch folder and moved in place of the one of that name, and the library
// brought in step.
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
        if (!show_written(pc, library, target)) {
            state.SkipWithError("the library did not follow the set");
            break;
        }
    }
    folder_safety::remove_tree(target);
}
BENCHMARK(save_set)->Apply(save_and_import_sizes);

// What IMPORT does once the folder is chosen (from the second run on, over
// the copy of the run before): the decision, the copy into the library's
// scratch folder, the move in place, and the library brought in step.
void import_set(benchmark::State& state)
{
    const QString library = library_for(state);
    QTreeWidget pc;
    list_helper::insert_all_on_root(pc, library);
    for (auto _ : state) {
        const auto decision = preset_sets::decide_import(outside_set(), library);
        const QString target = library + '/' + decision.name;
        const auto copied = preset_sets::import_copy(outside_set(), target);
        if (!copied.found_preset || !copied.failures.isEmpty() || !copied.moved_in) {
            state.SkipWithError("the import failed");
            break;
        }
        if (!show_written(pc, library, target)) {
            state.SkipWithError("the library did not follow the set");
            break;
        }
    }
    folder_safety::remove_tree(library + "/IMPORTED");
}
BENCHMARK(import_set)->Apply(save_and_import_sizes);

// What a save or an import cannot beat: 256 files of a preset's size written
// into four bank folders of a new folder in the library of 100 sets, then, as
// the program does, each file synced to disk, then the folders, deepest
// first, and the library folder that holds the new one; with the system's
// plainest calls. The folder is removed between iterations, untimed.
bool sync_path(const QByteArray& path, int flags)
{
    const int fd = ::open(path.constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool write_synced_set(const QByteArray& folder, const QByteArray& bytes)
{
    if (::mkdir(folder.constData(), 0777) != 0)
        return false;
    QByteArrayList banks;
    QByteArrayList files;
    for (std::uint32_t id = 0; id < 256; ++id) {
        if (id % 64 == 0) {
            banks << folder + '/' + QFile::encodeName(preset_helper::bank_folder(id));
            if (::mkdir(banks.last().constData(), 0777) != 0)
                return false;
        }
        files << banks.last() + '/'
                + QFile::encodeName(preset_helper::file_name(id, "P" + std::to_string(id)));
        const int fd
            = ::open(files.last().constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            return false;
        const bool written
            = ::write(fd, bytes.constData(), std::size_t(bytes.size())) == bytes.size();
        ::close(fd);
        if (!written)
            return false;
    }
    bool synced = true;
    for (const QByteArray& file : files)
        synced = sync_path(file, O_RDONLY) && synced;
    for (const QByteArray& bank : banks)
        synced = sync_path(bank, O_RDONLY | O_DIRECTORY) && synced;
    return sync_path(folder, O_RDONLY | O_DIRECTORY) && synced;
}

void synced_write_floor(benchmark::State& state)
{
    const QString parent = library(100);
    const QString folder = parent + "/.floor";
    proto::Preset preset;
    preset.set_id(255);
    preset.set_name("P255");
    preset.set_legato(true);
    const QByteArray bytes = preset_helper::preset_to_byteArray(preset);
    for (auto _ : state) {
        if (!write_synced_set(QFile::encodeName(folder), bytes)
            || !sync_path(QFile::encodeName(parent), O_RDONLY | O_DIRECTORY)) {
            state.SkipWithError("the set could not be written");
            break;
        }
        state.PauseTiming();
        folder_safety::remove_tree(folder);
        state.ResumeTiming();
    }
    folder_safety::remove_tree(folder);
}
BENCHMARK(synced_write_floor)->Unit(benchmark::kMillisecond);

// Each batch logs one line per preset; with SORVEX_BENCH_LOG set the log is
// written (to stderr) as the program does, otherwise it is dropped.
void drop_log(QtMsgType, const QMessageLogContext&, const QString&) { }

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    keep_freed_memory();
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("SORVEX_BENCH_LOG"))
        qInstallMessageHandler(drop_log);
    list_helper helper;

    QTemporaryDir dir;
    scratch = &dir;
    if (!dir.isValid() || !make_small_sets()) {
        fprintf(stderr, "could not write the small library\n");
        return 1;
    }

    std::vector<char*> args(argv, argv + argc);
    char warm_up[] = "--benchmark_min_warmup_time=0.5";
    if (std::none_of(args.cbegin(), args.cend(), [](const char* arg) {
            return std::strncmp(arg, "--benchmark_min_warmup_time", 27) == 0;
        }))
        args.insert(args.begin() + 1, warm_up);
    argc = static_cast<int>(args.size());
    args.push_back(nullptr);
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
