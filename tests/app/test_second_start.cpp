// Only one running copy of the program settles its folders: a second start
// of the real program, while another copy holds them, stops before it makes
// or moves anything, and a window made in a process that does not hold them
// leaves alone what looks like a replacement cut short (it may be the
// running copy's, under way). Copies meet at their folders: one with a data
// folder of its own still shares the documents folder. And a lock file that
// no running copy holds, whatever it holds, never stops a start.
#include "set_fixture.h"
#include "test_files.h"
#include "test_main.h"
#include "window_test_base.h"

#include "sorvex_gui/folder_replacement.h"
#include "sorvex_gui/preset_helper.h"
#include "sorvex_gui/run_lock.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/prctl.h>

using namespace app_fixture;

namespace {

// The program as a user starts it: the capabilities that let root pass over
// permission bits are dropped in the child before it runs the program (CI
// runs the tests as root), so a read-only folder is read-only to it.
class program_process : public QProcess {
protected:
    void setupChildProcess() override
    {
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            ::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
    }
};

enum class its_errors { read, dropped };

// The real program, with this test's sandboxed home and offscreen platform
// (CTest hands them to the test, and the program inherits them) and the
// changes of `environment`. What it writes on standard error is read or, so
// that a full pipe never stops it, dropped.
std::unique_ptr<QProcess> start_program(its_errors errors,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
    const QString& program = QStringLiteral(SORVEX_PROGRAM))
{
    auto started = std::make_unique<program_process>();
    started->setProcessEnvironment(environment);
    started->setStandardOutputFile(QProcess::nullDevice());
    if (errors == its_errors::dropped)
        started->setStandardErrorFile(QProcess::nullDevice());
    started->setReadChannel(QProcess::StandardError);
    started->start(program, QStringList());
    return started;
}

void stop(QProcess& program)
{
    program.kill();
    program.waitForFinished(10000);
}

// What `program` writes on standard error up to and with the line that
// begins with `begins`, or all it wrote before it went quiet for 20 s.
QByteArray errors_up_to(QProcess& program, const QByteArray& begins)
{
    QByteArray said;
    const auto has_line = [&] {
        const int at = said.indexOf(begins);
        return at >= 0 && (at == 0 || said.at(at - 1) == '\n') && said.indexOf('\n', at) > 0;
    };
    while (!has_line() && program.waitForReadyRead(20000))
        said += program.readAllStandardError();
    return said;
}

// The lock files of the folders the windows and the program use.
QStringList lock_files()
{
    return run_lock::lock_files(data_folder(), documents_folder());
}

// A path with its folder's links resolved, as the program names lock files.
QString real_path(const QString& path)
{
    const QFileInfo file(path);
    return QFileInfo(file.path()).canonicalFilePath() + QLatin1Char('/') + file.fileName();
}

// Whether `program` holds both lock files: it locks them and names itself in
// them.
bool holds_the_folders(const QProcess& program)
{
    for (const QString& lock : lock_files()) {
        QFile file(lock);
        if (!test_files::someone_holds_lock(lock) || !file.open(QIODevice::ReadOnly)
            || file.readLine().trimmed().toLongLong() != program.processId())
            return false;
    }
    return true;
}

// How a start finds the folders.
enum class start_finds {
    // This process runs and holds them.
    this_copy_running,
    // Nobody holds them; the data folder is read-only and has no lock file.
    read_only_data_folder,
};

} // namespace

Q_DECLARE_METATYPE(start_finds)

class test_second_start : public window_test_base {
    Q_OBJECT

public:
    test_second_start()
        : window_test_base(lifetime::made_by_each_case)
    {
        // The data folder is named after the program: the windows made here
        // and the program started beside them are the same user's copies.
        QCoreApplication::setApplicationName(QFileInfo(QStringLiteral(SORVEX_PROGRAM)).fileName());
    }

private:
    // A save over "MY SET" under way, as the running copy has it: its scratch
    // folder holds a preset and the marker.
    std::unique_ptr<folder_replacement> save_under_way()
    {
        auto save = std::make_unique<folder_replacement>(documents_folder() + "/MY SET");
        if (!save->begin(preset_helper::bank_folders())
            || !preset_helper::preset_to_text(make_preset(0, "UNDER WAY"), save->scratch()))
            return nullptr;
        return save;
    }

    static void make_writable(const QString& path)
    {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private slots:
    // The folders go with the lock files in them: whatever this process
    // claimed in a case before holds nothing that a new start finds.
    void init()
    {
        window_test_base::init();
        reset_user_folders();
    }

    void a_window_settles_nothing_while_another_copy_runs()
    {
        const std::unique_ptr<QProcess> program = start_program(its_errors::dropped);
        QVERIFY2(program->waitForStarted(10000), qPrintable(program->errorString()));
        // Its window is made (the seeded sets are in place) while it holds
        // the locks: it has settled what it found.
        QTRY_VERIFY_WITH_TIMEOUT(
            holds_the_folders(*program) && QFileInfo(documents_folder() + "/INITIAL").isDir(),
            30000);

        const std::unique_ptr<folder_replacement> save = save_under_way();
        QVERIFY(save);
        const auto under_way = set_fixture::state_of(save->scratch());
        QVERIFY(under_way.contains(folder_safety::marker_name()));
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(
                QStringLiteral("^settles nothing in .*another copy of the program")));
        window = std::make_unique<sorvex_gui>();
        QCOMPARE(set_fixture::state_of(save->scratch()), under_way);

        stop(*program);
    }

    void a_start_that_cannot_hold_the_folders_touches_nothing_data()
    {
        QTest::addColumn<start_finds>("finds");
        // Whether the second copy's data go to a place of their own.
        QTest::addColumn<bool>("own_data_home");
        // The name it is started by, a link to the program; empty for the
        // program's own.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("says");
        // The lock file it names: 0 for the data folder's, 1 for the
        // documents folder's.
        QTest::addColumn<int>("lock");
        const QString another_copy
            = "another copy of the program runs; this one stops; it holds the lock file ";
        QTest::newRow("another copy runs")
            << start_finds::this_copy_running << false << QString() << another_copy << 0;
        // Its own data folder, but the documents folder is shared.
        QTest::newRow("another copy runs, this one with another data folder")
            << start_finds::this_copy_running << true << QString() << another_copy << 1;
        QTest::newRow("another copy runs, this one started by another name")
            << start_finds::this_copy_running << false << "sorvex-other" << another_copy << 1;
        // The system's reason, in the language the program speaks too.
        const QString denied = QString::fromLocal8Bit(std::strerror(EACCES));
        QTest::newRow("no lock file can be made")
            << start_finds::read_only_data_folder << false << QString()
            << "cannot take the lock file (" + denied + "); this one stops: " << 0;
    }

    // The start says so on standard error, naming the lock file, and makes
    // no window: the running copy's save under way, the working directory's
    // last batch and a documents folder without the seeded sets stay as they
    // were, and a data folder of its own is not made.
    void a_start_that_cannot_hold_the_folders_touches_nothing()
    {
        QFETCH(start_finds, finds);
        QFETCH(bool, own_data_home);
        QFETCH(QString, name);
        QFETCH(QString, says);
        QFETCH(int, lock);
        const std::unique_ptr<folder_replacement> save = save_under_way();
        QVERIFY(save);
        const QString last_batch = data_folder() + "/drafts/last_import_v2";
        write_bank_set(last_batch, "LAST", 1);
        const auto writable = qScopeGuard([] { make_writable(data_folder()); });
        if (finds == start_finds::this_copy_running)
            QCOMPARE(run_lock::claim(lock_files()).result, run_lock::outcome::held);
        else
            QVERIFY(QFile::setPermissions(data_folder(), QFile::ReadOwner | QFile::ExeOwner));
        const QString expected_line = says + real_path(lock_files().at(lock)) + '\n';
        const auto documents_before = set_fixture::state_of(documents_folder());
        const auto data_before = set_fixture::state_of(data_folder());

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Where its data folder would be made, if anywhere but in ours.
        QString their_data_folder;
        const QTemporaryDir data_home(sorvex_test::sandbox_root() + "/other-data-XXXXXX");
        if (own_data_home) {
            environment.insert(QStringLiteral("XDG_DATA_HOME"), data_home.path());
            their_data_folder = data_home.filePath(QCoreApplication::applicationName());
        }
        QString program = QStringLiteral(SORVEX_PROGRAM);
        QTemporaryDir links;
        if (!name.isEmpty()) {
            program = links.filePath(name);
            QVERIFY(QFile::link(QStringLiteral(SORVEX_PROGRAM), program));
            their_data_folder = QDir::cleanPath(QFileInfo(data_folder()).path() + "/../" + name);
            QVERIFY(QDir(their_data_folder).removeRecursively());
        }
        const std::unique_ptr<QProcess> started
            = start_program(its_errors::read, environment, program);
        const QByteArray said = errors_up_to(*started, says.toUtf8());
        const bool still_running = started->state() == QProcess::Running;
        stop(*started);
        QVERIFY2(said.contains(expected_line.toUtf8()),
            qPrintable(QStringLiteral("expected %1 in: %2").arg(expected_line, said)));
        // It waits for the user to read its box.
        QVERIFY(still_running);

        QCOMPARE(set_fixture::state_of(documents_folder()), documents_before);
        QCOMPARE(set_fixture::state_of(data_folder()), data_before);
        QVERIFY(QFileInfo(last_batch).isDir());
        if (!their_data_folder.isEmpty())
            QVERIFY2(!QFileInfo::exists(their_data_folder), qPrintable(their_data_folder));
    }

    void a_lock_no_copy_holds_never_stops_a_start_data()
    {
        // The lock file: 0 for the data folder's, 1 for the documents
        // folder's.
        QTest::addColumn<int>("lock");
        QTest::addColumn<QByteArray>("holds");
        QTest::addColumn<bool>("read_only");
        // What a power cut between its making and its first write leaves.
        QTest::newRow("empty, in the data folder") << 0 << QByteArray() << false;
        QTest::newRow("empty, in the documents folder") << 1 << QByteArray() << false;
        // A home folder restored from a backup taken while the program ran
        // on another machine.
        const QByteArray another_host = "4242\nsorvex_gui\nanother-host\n";
        QTest::newRow("another host's, in the data folder") << 0 << another_host << false;
        QTest::newRow("another host's, in the documents folder") << 1 << another_host << false;
        QTest::newRow("another host's, in a read-only data folder") << 0 << another_host << true;
    }

    void a_lock_no_copy_holds_never_stops_a_start()
    {
        QFETCH(int, lock);
        QFETCH(QByteArray, holds);
        QFETCH(bool, read_only);
        const QString lock_file = lock_files().at(lock);
        QVERIFY(QDir().mkpath(QFileInfo(lock_file).path()));
        QFile file(lock_file);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(holds), qint64(holds.size()));
        file.close();
        const auto writable = qScopeGuard([] { make_writable(data_folder()); });
        if (read_only) {
            // The folders the window makes in it are there; only the lock
            // file cannot be written.
            for (const char* folder : {"/datesaves", "/drafts"})
                QVERIFY(QDir().mkpath(data_folder() + folder));
            QVERIFY(file.setPermissions(QFile::ReadOwner));
            QVERIFY(QFile::setPermissions(data_folder(), QFile::ReadOwner | QFile::ExeOwner));
        }

        const std::unique_ptr<QProcess> program = start_program(its_errors::dropped);
        QVERIFY2(program->waitForStarted(10000), qPrintable(program->errorString()));
        // Its window is made (the seeded sets are in place) while it holds
        // both locks; a lock file it cannot write still names who held it
        // last.
        QTRY_VERIFY_WITH_TIMEOUT((read_only ? test_files::someone_holds_lock(lock_files().at(0))
                                             && test_files::someone_holds_lock(lock_files().at(1))
                                            : holds_the_folders(*program))
                && QFileInfo(documents_folder() + "/INITIAL").isDir(),
            30000);
        QCOMPARE(program->state(), QProcess::Running);
        stop(*program);
    }
};

SORVEX_TEST_MAIN(test_second_start)
#include "test_second_start.moc"
