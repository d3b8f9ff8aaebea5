// Only one running copy of the program settles its folders: a second start
// of the real program, while another copy holds them, stops before it makes
// or moves anything, and a window made in a process that does not hold them
// leaves alone what looks like a replacement cut short (it may be the
// running copy's, under way).
#include "set_fixture.h"
#include "test_main.h"
#include "window_test_base.h"

#include "sorvex_gui/folder_replacement.h"
#include "sorvex_gui/preset_helper.h"
#include "sorvex_gui/run_lock.h"

#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>

#include <memory>

using namespace app_fixture;

namespace {

// The pid that the lock file of the data folder names, 0 for none.
qint64 lock_holder()
{
    QLockFile lock(data_folder() + QLatin1Char('/') + run_lock::file_name());
    qint64 pid = 0;
    QString host;
    QString application;
    return lock.getLockInfo(&pid, &host, &application) ? pid : 0;
}

enum class its_errors { read, dropped };

// The real program, with this test's sandboxed home and offscreen platform
// (CTest hands them to the test, and the program inherits them). What it
// writes on standard error is read or, so that a full pipe never stops it,
// dropped.
std::unique_ptr<QProcess> start_program(its_errors errors)
{
    auto program = std::make_unique<QProcess>();
    program->setStandardOutputFile(QProcess::nullDevice());
    if (errors == its_errors::dropped)
        program->setStandardErrorFile(QProcess::nullDevice());
    program->setReadChannel(QProcess::StandardError);
    program->start(QStringLiteral(SORVEX_PROGRAM), QStringList());
    return program;
}

void stop(QProcess& program)
{
    program.kill();
    program.waitForFinished(10000);
}

} // namespace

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
    // Once this process claims the folders it holds them until it ends.
    bool claimed_here = false;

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

private slots:
    void init()
    {
        window_test_base::init();
        reset_user_folders();
    }

    // Needs this process not to hold the folders, which the next case claims
    // for good: cases run in the order they are declared.
    void a_window_settles_nothing_while_another_copy_runs()
    {
        QVERIFY2(!claimed_here, "this process holds the folders already");
        const std::unique_ptr<QProcess> program = start_program(its_errors::dropped);
        QVERIFY2(program->waitForStarted(10000), qPrintable(program->errorString()));
        // Its window is made (the seeded sets are in place) while it holds
        // the lock: it has settled what it found.
        QTRY_VERIFY_WITH_TIMEOUT(lock_holder() == program->processId()
                && QFileInfo(documents_folder() + "/INITIAL").isDir(),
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

    // The second start, while this process holds the folders, says so on
    // standard error and makes no window: the running copy's save under way,
    // the working directory's last batch and a documents folder without the
    // seeded sets stay as they were.
    void a_second_start_stops_before_it_touches_the_folders()
    {
        QCOMPARE(run_lock::claim(data_folder()), run_lock::outcome::held);
        claimed_here = true;
        const std::unique_ptr<folder_replacement> save = save_under_way();
        QVERIFY(save);
        const QString last_batch = data_folder() + "/drafts/last_import_v2";
        write_bank_set(last_batch, "LAST", 1);
        const auto documents_before = set_fixture::state_of(documents_folder());
        const auto drafts_before = set_fixture::state_of(data_folder() + "/drafts");

        const std::unique_ptr<QProcess> program = start_program(its_errors::read);
        QByteArray said;
        const QByteArray line = "another copy of the program runs; this one stops\n";
        while (!said.contains(line) && program->waitForReadyRead(20000))
            said += program->readAllStandardError();
        const bool still_running = program->state() == QProcess::Running;
        stop(*program);
        QVERIFY2(said.contains(line), said.constData());
        // It waits for the user to read its box.
        QVERIFY(still_running);

        QCOMPARE(set_fixture::state_of(documents_folder()), documents_before);
        QCOMPARE(set_fixture::state_of(data_folder() + "/drafts"), drafts_before);
        QVERIFY(QFileInfo(last_batch).isDir());
        QCOMPARE(lock_holder(), QCoreApplication::applicationPid());
    }
};

SORVEX_TEST_MAIN(test_second_start)
#include "test_second_start.moc"
