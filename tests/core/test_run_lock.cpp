// The lock files that keep a second copy of the program off its folders count
// while a running copy holds them, whatever they hold: a file that a crash or
// a power cut left behind stops nothing, one that a copy holds stops the
// next, and a place where no lock file can be had says why. Another copy is
// played here by a second open file description of the lock file, which its
// advisory lock tells apart from this process's claim just as it would tell
// apart two processes.
#include "set_fixture.h"
#include "test_files.h"
#include "test_main.h"

#include "sorvex_gui/run_lock.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using run_lock::outcome;
using test_files::read_file;
using test_files::write_file;

namespace {

// A lock file opened and locked apart from the claims: another running copy.
class other_copy {
public:
    explicit other_copy(const QString& lock_file)
        : fd_(::open(QFile::encodeName(lock_file).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        holds_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~other_copy()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    other_copy(const other_copy&) = delete;
    other_copy& operator=(const other_copy&) = delete;
    bool holds() const { return holds_; }

private:
    int fd_;
    bool holds_ = false;
};

// What stands at a lock file's place before the claim.
enum class in_place {
    nothing,
    empty_file,
    another_hosts_lock,
    held_by_another_copy,
    link_to_a_file_outside,
    folder,
    stale_lock_in_read_only_folder,
    nothing_in_read_only_folder,
};

} // namespace

Q_DECLARE_METATYPE(in_place)
Q_DECLARE_METATYPE(run_lock::outcome)

class test_run_lock : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp;
    QString folder() const { return tmp->path() + QStringLiteral("/folder"); }
    QString real(const QString& path) const
    {
        return QFileInfo(QFileInfo(path).path()).canonicalFilePath() + QLatin1Char('/')
            + QFileInfo(path).fileName();
    }

private slots:
    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
    }

    void cleanup()
    {
        QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        tmp.reset();
    }

    void a_lock_counts_only_while_a_copy_holds_it_data()
    {
        QTest::addColumn<in_place>("before");
        QTest::addColumn<outcome>("expected");
        QTest::addColumn<int>("error");
        QTest::newRow("no file: made") << in_place::nothing << outcome::held << 0;
        // A power cut between the file's making and its first write.
        QTest::newRow("empty file") << in_place::empty_file << outcome::held << 0;
        // A home folder restored from a backup taken while the program ran.
        QTest::newRow("another host's lock") << in_place::another_hosts_lock << outcome::held << 0;
        QTest::newRow("held by another copy")
            << in_place::held_by_another_copy << outcome::another_copy_runs << 0;
        QTest::newRow("a link in its place, not followed")
            << in_place::link_to_a_file_outside << outcome::cannot_lock << ELOOP;
        QTest::newRow("a folder in its place")
            << in_place::folder << outcome::cannot_lock << EISDIR;
        QTest::newRow("stale lock in a read-only folder")
            << in_place::stale_lock_in_read_only_folder << outcome::held << 0;
        QTest::newRow("read-only folder without one")
            << in_place::nothing_in_read_only_folder << outcome::cannot_lock << EACCES;
    }

    void a_lock_counts_only_while_a_copy_holds_it()
    {
        QFETCH(in_place, before);
        QFETCH(outcome, expected);
        QFETCH(int, error);
        const QString lock_file = run_lock::data_lock(folder());
        const QString outside = tmp->path() + QStringLiteral("/outside");
        QVERIFY(QDir().mkpath(folder()));
        std::unique_ptr<other_copy> other;
        switch (before) {
        case in_place::nothing:
        case in_place::nothing_in_read_only_folder:
            break;
        case in_place::empty_file:
            QVERIFY(write_file(lock_file, ""));
            break;
        case in_place::another_hosts_lock:
        case in_place::stale_lock_in_read_only_folder:
            QVERIFY(write_file(lock_file, "4242\nsorvex_gui\nanother-host\n"));
            break;
        case in_place::held_by_another_copy:
            other = std::make_unique<other_copy>(lock_file);
            QVERIFY(other->holds());
            break;
        case in_place::link_to_a_file_outside:
            QVERIFY(write_file(outside, "mine"));
            QVERIFY(QFile::link(outside, lock_file));
            break;
        case in_place::folder:
            QVERIFY(QDir().mkpath(lock_file));
            break;
        }
        std::unique_ptr<set_fixture::permission_bits_hold> as_a_user;
        if (before == in_place::stale_lock_in_read_only_folder
            || before == in_place::nothing_in_read_only_folder) {
            QVERIFY(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::ExeOwner));
            as_a_user = std::make_unique<set_fixture::permission_bits_hold>();
            QVERIFY(as_a_user->ok());
        }

        const run_lock::claim_result claim = run_lock::claim({lock_file});
        QCOMPARE(claim.result, expected);
        QCOMPARE(claim.error, error);
        QCOMPARE(claim.lock_file, expected == outcome::held ? QString() : real(lock_file));
        if (expected == outcome::held)
            QVERIFY(test_files::someone_holds_lock(lock_file));
        if (before == in_place::link_to_a_file_outside)
            QCOMPARE(read_file(outside), QByteArray("mine"));
    }

    // A second claim finds the lock held, until the file it locked is no
    // longer the one at its path: then the lock guards nothing, and the
    // claim takes the file that is there now.
    void a_claim_holds_while_its_file_is_there()
    {
        const QString lock_file = run_lock::documents_lock(folder());
        QCOMPARE(run_lock::claim({lock_file}).result, outcome::held);
        QCOMPARE(run_lock::claim({lock_file}).result, outcome::held);
        QVERIFY(!other_copy(lock_file).holds());

        QVERIFY(QFile::remove(lock_file));
        QVERIFY(write_file(lock_file, ""));
        QVERIFY(!test_files::someone_holds_lock(lock_file));
        QCOMPARE(run_lock::claim({lock_file}).result, outcome::held);
        QVERIFY(test_files::someone_holds_lock(lock_file));
    }

    // Through a link to its folder a lock file is the same lock, which this
    // process holds already: a second lock on it would fail.
    void one_file_by_two_paths_is_one_lock()
    {
        const QString linked = tmp->path() + QStringLiteral("/linked");
        QVERIFY(QDir().mkpath(folder()));
        QVERIFY(QFile::link(folder(), linked));
        QCOMPARE(run_lock::claim({run_lock::data_lock(folder())}).result, outcome::held);
        QCOMPARE(run_lock::claim({run_lock::data_lock(linked)}).result, outcome::held);
    }

    // Claimed together or not at all; the lock file that another copy holds
    // is tried first, so that a claim it refuses makes no folder.
    void a_claim_takes_all_or_nothing()
    {
        const QString documents = tmp->path() + QStringLiteral("/documents");
        const QStringList locks = run_lock::lock_files(folder(), documents);
        const QString data_lock = locks.at(0);
        const QString documents_lock = locks.at(1);
        QCOMPARE(documents_lock, run_lock::documents_lock(documents));
        QVERIFY(QDir().mkpath(documents));
        {
            other_copy other(documents_lock);
            QVERIFY(other.holds());
            const run_lock::claim_result claim = run_lock::claim(locks);
            QCOMPARE(claim.result, outcome::another_copy_runs);
            QCOMPARE(claim.lock_file, real(documents_lock));
            QVERIFY(!QFileInfo::exists(folder()));

            // With both files there, the one it took first is let go.
            QVERIFY(write_file(data_lock, ""));
            QCOMPARE(run_lock::claim(locks).result, outcome::another_copy_runs);
            QVERIFY(!test_files::someone_holds_lock(data_lock));
        }
        QCOMPARE(run_lock::claim(locks).result, outcome::held);
        QVERIFY(test_files::someone_holds_lock(data_lock));
        QVERIFY(test_files::someone_holds_lock(documents_lock));
    }
};

SORVEX_TEST_GUILESS_MAIN(test_run_lock)
#include "test_run_lock.moc"
