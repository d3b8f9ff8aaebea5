// Deleting a library entry removes what the user chose and nothing else: no
// folder outside the documents folder, nothing reached through a link, and
// nothing at all of an entry that cannot be removed whole.
#include "set_fixture.h"
#include "test_files.h"
#include "test_main.h"

#include "sorvex_gui/contained_paths.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>

using contained_paths::removal;

using test_files::write_file;

namespace {

// QFile::link makes a symbolic link and returns false if something already has the link's name.
// The target need not exist, which the broken-link case relies on.
bool make_link(const QString& target, const QString& link)
{
    return QFile::link(target, link);
}

} // namespace

// Lets QTest::addColumn<removal> and QFETCH carry the removal enum as row data.
Q_DECLARE_METATYPE(removal)

class test_contained_paths : public QObject {
    Q_OBJECT

    QTemporaryDir root;
    // The folder the program keeps, and a folder beside it that is the
    // user's own.
    QString inside;
    // No case may remove anything here. After every remove_below row, its two files are checked to
    // be still in place.
    QString outside;

private slots:
    // QtTest calls init before each data row, while root lives for the whole object. Clearing both
    // folders first means each row starts from an empty inside and a freshly written outside,
    // whatever the previous row removed or left.
    void init()
    {
        QVERIFY(root.isValid());
        inside = root.path() + QStringLiteral("/Sorvex Preset Manager");
        outside = root.path() + QStringLiteral("/elsewhere");
        QDir(inside).removeRecursively();
        QDir(outside).removeRecursively();
        QVERIFY(QDir().mkpath(inside));
        QVERIFY(write_file(outside + QStringLiteral("/notes.txt")));
        QVERIFY(write_file(outside + QStringLiteral("/photos/one.jpg")));
    }

    // These rows compare paths as written, not on disk. A path counts only if it lies strictly
    // below the folder after separators, "." and ".." are resolved. The folder itself, its parent
    // and an empty string on either side are never below.
    void lies_below_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("below");
        const QString docs = QStringLiteral("/home/u/Documents/Sorvex Preset Manager");
        QTest::newRow("an entry") << docs + "/FACTORY" << docs << true;
        QTest::newRow("deeper") << docs + "/FACTORY/BANK A/000.X.sorvexpr" << docs << true;
        // A trailing separator on both sides still leaves FACTORY one level below.
        QTest::newRow("trailing separator") << docs + "/FACTORY/" << docs + "/" << true;
        QTest::newRow("repeated separators") << docs + "//FACTORY" << docs << true;
        QTest::newRow("the folder itself") << docs << docs << false;
        QTest::newRow("the folder, dotted") << docs + "/." << docs << false;
        // FACTORY/../.. resolves to /home/u/Documents, the parent, so it is not below.
        QTest::newRow("back out") << docs + "/FACTORY/../.." << docs << false;
        QTest::newRow("back out to a sibling") << docs + "/../elsewhere" << docs << false;
        QTest::newRow("in and back in") << docs + "/a/../FACTORY" << docs << true;
        // These two rows share a string prefix with the folder but not a whole path component, so
        // they must not count as below.
        QTest::newRow("a sibling named alike") << docs + " 2/FACTORY" << docs << false;
        QTest::newRow("a sibling, name prefix") << docs + "2" << docs << false;
        QTest::newRow("the parent") << QStringLiteral("/home/u/Documents") << docs << false;
        QTest::newRow("the root") << QStringLiteral("/") << docs << false;
        QTest::newRow("below the root")
            << QStringLiteral("/FACTORY") << QStringLiteral("/") << true;
        // Only the case of "documents" differs, and the expected false shows that the comparison
        // is case-sensitive.
        QTest::newRow("other case")
            << QStringLiteral("/home/u/documents/Sorvex Preset Manager/A") << docs << false;
        QTest::newRow("empty path") << QString() << docs << false;
        QTest::newRow("empty folder") << docs + "/FACTORY" << QString() << false;
    }

    void lies_below()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(bool, below);
        QCOMPARE(contained_paths::lies_below(path, folder), below);
    }

    // Each case builds its entry inside (or beside) the kept folder, removes
    // it and checks what is left on both sides.
    void remove_below_data()
    {
        // shape picks what remove_below builds at ENTRY. as_folder is what the caller claims the
        // entry is. entry_gone is whether nothing, not even a dangling link, is left at the path
        // afterwards.
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("as_folder");
        QTest::addColumn<removal>("outcome");
        QTest::addColumn<bool>("entry_gone");

        QTest::newRow("a folder with everything in it")
            << "folder" << true << removal::removed << true;
        QTest::newRow("a file") << "file" << false << removal::removed << true;
        // The link itself is removed as the entry; the later checks show that the folder it points
        // to is untouched.
        QTest::newRow("a link to a folder outside, as a folder")
            << "link to outside" << true << removal::removed << true;
        QTest::newRow("a link to a file outside, as a file")
            << "link to outside file" << false << removal::removed << true;
        QTest::newRow("a broken link") << "broken link" << true << removal::removed << true;
        QTest::newRow("a folder holding a link to a folder outside")
            << "folder holding a link" << true << removal::removed << true;
        // Here the path runs through a link that leads outside, so it is refused even though it is
        // spelled below inside.
        QTest::newRow("a file reached through a link")
            << "through a link" << false << removal::refused << false;
        QTest::newRow("a folder reached through a link")
            << "folder through a link" << true << removal::refused << false;
        QTest::newRow("a folder outside") << "outside" << true << removal::refused << false;
        QTest::newRow("the kept folder itself") << "itself" << true << removal::refused << false;
        // "missing" matches no branch of remove_below, so nothing is built, and removing an absent
        // entry counts as removed.
        QTest::newRow("gone already") << "missing" << true << removal::removed << true;
        // A plain file claimed to be a folder fails and stays in place.
        QTest::newRow("a file taken for a folder") << "file" << true << removal::failed << false;
        // Removing the presets first would leave the folders all the same.
        QTest::newRow("a folder in a folder that cannot be changed")
            << "folder in a locked folder" << true << removal::failed << false;
        // A mode-0500 folder below the entry keeps its file from being removed. The expected
        // unchanged state shows that BANK A's preset, which could have been removed, is kept too.
        QTest::newRow("a folder holding a folder that cannot be changed")
            << "folder holding a locked folder" << true << removal::failed << false;
    }

    void remove_below()
    {
        QFETCH(QString, shape);
        QFETCH(bool, as_folder);
        QFETCH(removal, outcome);
        QFETCH(bool, entry_gone);

        // This default path is used unless a branch below moves entry elsewhere.
        QString entry = inside + QStringLiteral("/ENTRY");
        if (shape == QLatin1String("folder")) {
            QVERIFY(write_file(entry + QStringLiteral("/BANK A/000.A.sorvexpr")));
        } else if (shape == QLatin1String("file")) {
            QVERIFY(write_file(entry));
        } else if (shape == QLatin1String("link to outside")) {
            QVERIFY(make_link(outside, entry));
        } else if (shape == QLatin1String("link to outside file")) {
            QVERIFY(make_link(outside + QStringLiteral("/notes.txt"), entry));
        } else if (shape == QLatin1String("broken link")) {
            QVERIFY(make_link(root.path() + QStringLiteral("/nothing"), entry));
        } else if (shape == QLatin1String("folder holding a link")) {
            QVERIFY(write_file(entry + QStringLiteral("/BANK A/000.A.sorvexpr")));
            QVERIFY(make_link(outside, entry + QStringLiteral("/BANK B")));
        } else if (shape == QLatin1String("through a link")) {
            QVERIFY(make_link(outside, entry));
            entry += QStringLiteral("/notes.txt");
        } else if (shape == QLatin1String("folder through a link")) {
            QVERIFY(make_link(outside, entry));
            entry += QStringLiteral("/photos");
        } else if (shape == QLatin1String("outside")) {
            // Spelled from inside, but ".." leads to the user's folder beside it.
            entry = inside + QStringLiteral("/../elsewhere");
        } else if (shape == QLatin1String("itself")) {
            // Content is placed under inside so that a refusal can be shown to have deleted
            // nothing inside it.
            QVERIFY(write_file(inside + QStringLiteral("/FACTORY/BANK A/000.A.sorvexpr")));
            entry = inside;
        }
        // As for a user: root's capabilities that override permission bits
        // are set aside.
        QString locked;
        // In the first locked shape, the locked folder is ENTRY's parent, so ENTRY cannot be
        // unlinked from it. In the second, it is a folder within ENTRY.
        if (shape == QLatin1String("folder in a locked folder")) {
            locked = inside + QStringLiteral("/SETS");
            entry = locked + QStringLiteral("/ENTRY");
            QVERIFY(write_file(entry + QStringLiteral("/BANK A/000.A.sorvexpr")));
        } else if (shape == QLatin1String("folder holding a locked folder")) {
            locked = entry + QStringLiteral("/BANK B");
            QVERIFY(write_file(entry + QStringLiteral("/BANK A/000.A.sorvexpr")));
            QVERIFY(write_file(locked + QStringLiteral("/064.B.sorvexpr")));
        }
        // This is built even when locked is empty; both the guard and the locking act only when a
        // folder is named.
        QFile locked_folder(locked);
        // Giving the owner rwx again on every exit, including an early return from a failed
        // QVERIFY, lets QTemporaryDir remove root.
        const auto unlocked = qScopeGuard([&] {
            if (!locked.isEmpty())
                locked_folder.setPermissions(
                    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        // This is held only around the removal and released before the later checks.
        std::unique_ptr<set_fixture::permission_bits_hold> as_a_user;
        if (!locked.isEmpty()) {
            QVERIFY(locked_folder.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
            as_a_user = std::make_unique<set_fixture::permission_bits_hold>();
            QVERIFY(as_a_user->ok());
        }
        // The snapshot taken before removal lets the locked cases prove that a failed removal
        // changed nothing at all below inside.
        const auto before = set_fixture::state_of(inside);

        folder_safety::removal_report report;
        QCOMPARE(contained_paths::remove_below(entry, inside, as_folder, &report), outcome);
        as_a_user.reset();
        if (!locked.isEmpty()) {
            // The report carries the system's reason: write permission denied on the locked
            // folder.
            QCOMPARE(report.error, EACCES);
            QCOMPARE(set_fixture::state_of(inside), before);
        }
        const QFileInfo info(entry);
        // QFileInfo::exists follows links, so a dangling link reads as absent; isSymLink catches a
        // link left behind.
        QCOMPARE(!info.exists() && !info.isSymLink(), entry_gone);
        // The user's own folder beside it is whole, whatever happened.
        QVERIFY(QFileInfo(outside + QStringLiteral("/notes.txt")).isFile());
        QVERIFY(QFileInfo(outside + QStringLiteral("/photos/one.jpg")).isFile());
        // Whatever the row, the kept folder itself survives.
        QVERIFY(QFileInfo(inside).isDir());
        if (shape == QLatin1String("itself"))
            QVERIFY(QFileInfo(inside + QStringLiteral("/FACTORY/BANK A/000.A.sorvexpr")).isFile());
    }
};

SORVEX_TEST_GUILESS_MAIN(test_contained_paths)
#include "test_contained_paths.moc"
