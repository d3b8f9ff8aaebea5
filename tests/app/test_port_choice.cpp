// Choosing the instrument's port, and naming a backup folder. Built for both
// flavours: the user picks a port by name, or (macOS) the instrument's USB
// manufacturer string finds it.
#include "test_main.h"
#include "window_test_base.h"

#include "sorvex_gui/backup_dialog.h"
#include "sorvex_gui/custom_dialog.h"
#include "sorvex_gui/path_combo_box.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

using sorvex_test::expect;
using sorvex_test::expected_box;
using sorvex_test::modal_answer;
using sorvex_test::modal_helper;
using workflow_fixture::access;

namespace {

// Builds one entry per name, in the given order, with the device path "/dev/" plus the name and
// the same manufacturer on every entry. For example, {"COM1","COM7"} with "Zentorix" gives
// "/dev/COM1" and "/dev/COM7", both made by "Zentorix". The chooser case relies on that order when
// it compares the listed ports with the shown ones.
QList<serial_port_entry> ports(const QStringList& names, const QString& manufacturer = {})
{
    QList<serial_port_entry> list;
    for (const QString& name : names)
        list.append({name, QStringLiteral("/dev/") + name, manufacturer});
    return list;
}

// The lambda holds its own copy of the list, so the source keeps answering with it after the
// caller's list is gone. A later offer replaces it, which is how the "GONE" answers change the
// ports while a dialog is still open.
void offer(const QList<serial_port_entry>& list)
{
    serial_ports::set_source([list] { return list; });
}

// Joins the name to the fixture's documents folder with a single '/'. The name is used as given,
// so names with spaces, brackets or a star reach the code under test literally.
QString documents(const QString& name)
{
    return app_fixture::documents_folder() + '/' + name;
}

// Fills the backup dialog: a folder name (and a port), then OK.
modal_answer fill_backup(const QString& folder, const QString& port = {})
{
    // Folder and port are captured by value because the answer runs later, when the dialog opens,
    // after this function has returned. The combo box is touched only if the dialog has one and a
    // port was given; the macOS flavour of the backup dialog has none.
    return modal_answer::call([folder, port](QWidget* dialog) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
        name->setText(folder);
        if (auto* box = dialog->findChild<QComboBox*>(QStringLiteral("comboBox"));
            box && !port.isEmpty())
            box->setCurrentText(port);
        // "pushButton" is the button that accepts the backup dialog; the cases that cancel click
        // "pushButton_2" instead.
        dialog->findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
    });
}

modal_answer click(const char* object_name)
{
    // The object name is turned into a QString when the answer is built, so the lambda keeps its
    // own copy rather than the pointer.
    return modal_answer::call([name = QString::fromLatin1(object_name)](QWidget* dialog) {
        dialog->findChild<QPushButton*>(name)->click();
    });
}

} // namespace

// The cases list their own ports; none reaches the instrument.
class test_port_choice : public window_test_base {
    Q_OBJECT

public:
    // Window state can carry from one case to the next, which is why init clears the remembered
    // port each time.
    test_port_choice()
        : window_test_base(lifetime::shared)
    {
    }

private slots:
    void init()
    {
        window_test_base::init();
        // If the base init failed, the window may not be usable, so nothing more is done to it.
        if (QTest::currentTestFailed())
            return;
        // Clears the remembered port, so a port chosen in one case cannot become the preselection
        // in the next.
        access::set_last_combo_box(*window, QString());
    }

#ifndef SORVEX_MACOS
    // Each row gives the offered ports, the port remembered beforehand, the one the chooser must
    // preselect, how it is answered, the outcome, and what is remembered afterwards.
    void chooser_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<QString>("preselected");
        QTest::addColumn<QString>(
            "answer"); // a port to pick then OK, "OK", "CANCEL", "ESCAPE", "GONE"
        QTest::addColumn<QString>("result"); // a port name, "<cancelled>" or "<none>"
        QTest::addColumn<QString>("remembered_after");

        const QStringList com = {"COM1", "COM3", "COM4"};
        QTest::newRow("remembered port preselected") << com << "COM3"
                                                     << "COM3"
                                                     << "OK"
                                                     << "COM3"
                                                     << "COM3";
        // "com3" is not "COM3", so nothing matches and the first port, COM1, is preselected. OK
        // then returns COM1 and remembers it in place of "com3".
        QTest::newRow("exact, case-sensitive match") << com << "com3"
                                                     << "COM1"
                                                     << "OK"
                                                     << "COM1"
                                                     << "COM1";
        QTest::newRow("pick another") << com << "COM3"
                                      << "COM3"
                                      << "COM4"
                                      << "COM4"
                                      << "COM4";
        QTest::newRow("cancel") << com << "COM3"
                                << "COM3"
                                << "CANCEL"
                                << "<cancelled>"
                                << "COM3";
        QTest::newRow("escape") << com << "COM3"
                                << "COM3"
                                << "ESCAPE"
                                << "<none>"
                                << "COM3";
        // COM1 is shown and preselected, but before OK the source changes to COM4 alone. The port
        // picked no longer exists, so nothing is returned and nothing is remembered.
        QTest::newRow("port gone before OK") << com << ""
                                             << "COM1"
                                             << "GONE"
                                             << "<none>"
                                             << "";
        // With no ports the chooser still opens; OK then yields no port, while CANCEL still counts
        // as a cancel.
        QTest::newRow("no port, OK") << QStringList{} << ""
                                     << ""
                                     << "OK"
                                     << "<none>"
                                     << "";
        QTest::newRow("no port, cancel") << QStringList{} << ""
                                         << ""
                                         << "CANCEL"
                                         << "<cancelled>"
                                         << "";
    }

    void chooser()
    {
        QFETCH(QStringList, listed);
        QFETCH(QString, remembered);
        QFETCH(QString, preselected);
        QFETCH(QString, answer);
        QFETCH(QString, result);
        QFETCH(QString, remembered_after);

        offer(ports(listed));
        access::set_last_combo_box(*window, remembered);
        QStringList shown;
        QString current;
        // The answer lambda runs while checkForPort is blocked on the modal dialog. That is why
        // the locals it fills by reference can be read once the call returns.
        modal_helper boxes;
        boxes.expect(
            expect()
                .kind("QDialog")
                .title("SELECT SORVEX")
                .answer(modal_answer::call([&](QWidget* dialog) {
                    // The dialog with this title is treated as a custom_dialog so its combo box
                    // can be read.
                    auto* chooser = static_cast<custom_dialog*>(dialog);
                    QCOMPARE(chooser->windowTitle(), QStringLiteral("SELECT SORVEX"));
                    for (int i = 0; i < chooser->comboBox()->count(); ++i)
                        shown << chooser->comboBox()->itemText(i);
                    current = chooser->comboBox()->currentText();
                    if (answer == QLatin1String("ESCAPE")) {
                        QTest::keyClick(dialog, Qt::Key_Escape);
                        return;
                    }
                    // "GONE" swaps the offered ports behind the open dialog and then presses OK on
                    // the stale choice. Any other answer that is not a button name is a port to
                    // select first.
                    if (answer == QLatin1String("GONE")) {
                        offer(ports({"COM4"}));
                    } else if (answer != QLatin1String("OK") && answer != QLatin1String("CANCEL")) {
                        chooser->comboBox()->setCurrentText(answer);
                    }
                    const QString button = answer == QLatin1String("CANCEL")
                        ? QStringLiteral("CANCEL")
                        : QStringLiteral("OK");
                    // Buttons are found by their text, and every button with that text is clicked.
                    for (QPushButton* b : dialog->findChildren<QPushButton*>())
                        if (b->text() == button)
                            b->click();
                })));
        const auto port = access::checkForPort(*window);
        SORVEX_VERIFY_MODALS(boxes);

        QCOMPARE(shown, listed);
        QCOMPARE(current, preselected);
        // There are three outcomes: no value means no port, a value with an empty name means the
        // user cancelled, and otherwise it is the chosen port's name.
        const QString got = !port  ? QStringLiteral("<none>")
            : port->name.isEmpty() ? QStringLiteral("<cancelled>")
                                   : port->name;
        QCOMPARE(got, result);
        // The remembered port changes only when a port is actually returned; cancel, Escape and a
        // vanished port leave the earlier value.
        QCOMPARE(access::last_combo_box(*window), remembered_after);
    }

    // With no ports the chooser still appears; answering OK leads to the "SORVEX NOT CONNECTED!"
    // error, and the workflow does not begin.
    void no_usable_port_is_reported()
    {
        offer({});
        modal_helper boxes;
        boxes.expect(
            expect().kind("QDialog").title("SELECT SORVEX").answer(modal_answer::button("OK")));
        boxes.expect(expect().title("ERROR").text("SORVEX NOT CONNECTED!").buttons({"OK"}));
        QVERIFY(!access::begin_port_workflow(*window));
        SORVEX_VERIFY_MODALS(boxes);
    }

    // A cancel also stops the workflow, but only the chooser is expected, so no error box may
    // follow.
    void a_cancelled_choice_ends_silently()
    {
        offer(ports({"COM1"}));
        modal_helper boxes;
        boxes.expect(
            expect().kind("QDialog").title("SELECT SORVEX").answer(modal_answer::button("CANCEL")));
        QVERIFY(!access::begin_port_workflow(*window));
        SORVEX_VERIFY_MODALS(boxes);
    }
#else
    // Only a manufacturer string equal to "Zentorix" counts. In the first row "b" and "c" both
    // match and the first, "b", wins; "zentorix" and "Zentorix Ltd" match nothing.
    void instrument_found_by_its_manufacturer_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("makers");
        QTest::addColumn<QString>("result");
        QTest::newRow("the first of two")
            << QStringList{"a", "b", "c"} << QStringList{"Other", "Zentorix", "Zentorix"} << "b";
        QTest::newRow("exact match only")
            << QStringList{"a", "b"} << QStringList{"zentorix", "Zentorix Ltd"} << "<none>";
        QTest::newRow("no port") << QStringList{} << QStringList{} << "<none>";
    }

    void instrument_found_by_its_manufacturer()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, makers);
        QFETCH(QString, result);
        QList<serial_port_entry> list;
        // Names and makers in a row have the same length; each entry's path is simply its name
        // here.
        for (int i = 0; i < names.size(); ++i)
            list.append({names[i], names[i], makers[i]});
        offer(list);
        // With an empty modal_helper, any dialog that opens fails the check after the call.
        modal_helper none; // no chooser on this flavour
        const auto port = access::checkForPort(*window);
        SORVEX_VERIFY_MODALS(none);
        QCOMPARE(port ? port->name : QStringLiteral("<none>"), result);
        // No chooser ran, so the remembered port stays as init left it.
        QCOMPARE(access::last_combo_box(*window), QString());
    }
#endif

    // The "existing" flag puts an empty "new backup" folder in place first, which must bring up
    // the replace question after the dialog.
    void backup_dialog_answers_data()
    {
        QTest::addColumn<QString>("answer"); // "OK", "CANCEL", "ESCAPE", "GONE", "EMPTY"
        QTest::addColumn<QString>("result"); // "<port>", "<cancelled>", "<none>"
        QTest::addColumn<bool>("existing"); // an empty folder "new backup" was there
        QTest::newRow("ok") << "OK"
                            << "<port>" << false;
        QTest::newRow("empty name takes the placeholder") << "EMPTY"
                                                          << "<port>" << false;
        QTest::newRow("cancel") << "CANCEL"
                                << "<cancelled>" << false;
        QTest::newRow("escape") << "ESCAPE"
                                << "<cancelled>" << false;
        QTest::newRow("port gone before OK") << "GONE"
                                             << "<none>" << false;
        QTest::newRow("port gone before OK, the folder there before") << "GONE"
                                                                      << "<none>" << true;
    }

    void backup_dialog_answers()
    {
        QFETCH(QString, answer);
        QFETCH(QString, result);
        QFETCH(bool, existing);
        const QString new_backup = documents(QStringLiteral("new backup"));
        // A leftover "new backup" from an earlier row is removed, so only the flag decides whether
        // the folder is there.
        QDir(new_backup).removeRecursively();
        if (existing)
            QVERIFY(QDir().mkpath(new_backup));
        // Both ports carry "Zentorix". The macOS flavour therefore takes COM1, the first one,
        // while the other flavour shows the remembered COM7.
        offer(ports({"COM1", "COM7"}, QStringLiteral("Zentorix")));
        access::set_last_combo_box(*window, QStringLiteral("COM7"));

        QString placeholder;
        modal_helper boxes;
        boxes.expect(expect().kind("backup_dialog").answer(modal_answer::call([&](QWidget* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("CHOOSE BACKUP FOLDER"));
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
            // The placeholder is kept so the "EMPTY" row can check that an empty name is replaced
            // by it.
            placeholder = name->placeholderText();
#ifndef SORVEX_MACOS
            QCOMPARE(dialog->findChild<QComboBox*>(QStringLiteral("comboBox"))->currentText(),
                QStringLiteral("COM7"));
#else
            QVERIFY(!dialog->findChild<QComboBox*>(QStringLiteral("comboBox")));
#endif
            if (answer == QLatin1String("ESCAPE")) {
                QTest::keyClick(dialog, Qt::Key_Escape);
                return;
            }
            if (answer == QLatin1String("CANCEL")) {
                // "pushButton_2" is the cancel button. Unlike the chooser, here both it and Escape
                // give "<cancelled>".
                dialog->findChild<QPushButton*>(QStringLiteral("pushButton_2"))->click();
                return;
            }
            // After this swap, COM7 is gone and no port is made by "Zentorix", so neither flavour
            // finds its port once OK is pressed.
            if (answer == QLatin1String("GONE"))
                offer(ports({"COM1"}, QStringLiteral("Other")));
            name->setText(
                answer == QLatin1String("EMPTY") ? QString() : QStringLiteral("new backup"));
            dialog->findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
        })));
        if (existing)
            boxes.expect(expect().text(
                "THE FOLDER new backup ALREADY EXISTS\nARE YOU SURE YOU WANT TO REPLACE IT?"));
        const auto chosen = access::checkForPortAndFile(*window);
        SORVEX_VERIFY_MODALS(boxes);

        // No port means no value at all.
        if (result == QLatin1String("<none>")) {
            QVERIFY(!chosen);
            // No backup starts: a folder made for it does not stay, one that
            // was there does.
            QCOMPARE(QFileInfo(new_backup).isDir(), existing);
            QDir(new_backup).removeRecursively();
            return;
        }
        QVERIFY(chosen);
        const auto& [port, folder] = *chosen;
        if (result == QLatin1String("<cancelled>")) {
            // A cancel returns a value with both the port name and the folder empty.
            QVERIFY(port.name.isEmpty());
            QVERIFY(folder.isEmpty());
            return;
        }
#ifdef SORVEX_MACOS
        QCOMPARE(port.name, QStringLiteral("COM1")); // the first port of the instrument's maker
#else
        QCOMPARE(port.name, QStringLiteral("COM7"));
#endif
        const QString expected
            = answer == QLatin1String("EMPTY") ? placeholder : QStringLiteral("new backup");
        // Every accepted row checks the placeholder's shape: two digits, a dash, any text, a dash,
        // four digits, then two two-digit groups in brackets separated by a space.
        QVERIFY(QRegularExpression(QStringLiteral(R"(^\d\d-.+-\d{4}\(\d\d \d\d\)$)"))
                    .match(placeholder)
                    .hasMatch());
        QCOMPARE(folder, expected);
        // An accepted name leaves that folder made in the documents folder; it is removed so the
        // next row starts clean.
        QVERIFY(QFileInfo(documents(folder)).isDir());
#ifndef SORVEX_MACOS
        QCOMPARE(access::last_combo_box(*window), QStringLiteral("COM7"));
#endif
        QDir(documents(folder)).removeRecursively();
    }

    // The dialog asks about the exact folder, and deletes nothing: the
    // backup empties the folder only once it really starts.
    void existing_folders_data()
    {
        // Rows give the folder already present, the name typed, and whether the replace question
        // must appear. Typing "a[b]" while only "ab" exists asks nothing, because names are
        // compared literally and not as patterns.
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("asked");
        QTest::newRow("same name") << "old"
                                   << "old" << true;
        QTest::newRow("brackets are no pattern") << "a[b]"
                                                 << "a[b]" << true;
        QTest::newRow("a pattern matches nothing else") << "ab"
                                                        << "a[b]" << false;
        QTest::newRow("a star is no pattern") << "anything"
                                              << "any*" << false;
    }

    void existing_folders()
    {
        QFETCH(QString, existing);
        QFETCH(QString, typed);
        QFETCH(bool, asked);
        offer(ports({"COM1"}, QStringLiteral("Zentorix")));
        const QString folder = documents(existing);
        // A bank set written into the existing folder is listed before and compared after, proving
        // that even an OK to the question deletes nothing.
        app_fixture::write_bank_set(folder, "KEEP", 1);
        const QStringList before = app_fixture::files_below(folder);

        // The question's title is a single space, and it offers OK and NO.
        const auto question = expect()
                                  .title(" ")
                                  .text("THE FOLDER " + typed
                                      + " ALREADY EXISTS\nARE YOU SURE YOU WANT TO REPLACE IT?")
                                  .buttons({"OK", "NO"});
        modal_helper boxes;
        // The expected order is: dialog, question answered NO, the dialog again still holding the
        // typed name, OK, then the question again answered OK.
        if (asked) {
            // NO keeps the dialog open with the name; CANCEL then leaves.
            boxes.expect(expect().kind("backup_dialog").answer(fill_backup(typed)));
            boxes.expect(expected_box(question).answer(modal_answer::no()));
            boxes.expect(expect().kind("backup_dialog").answer(modal_answer::call([&](QWidget* d) {
                QCOMPARE(d->findChild<QLineEdit*>(QStringLiteral("lineEdit"))->text(), typed);
                d->findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
            })));
            boxes.expect(expected_box(question).answer(modal_answer::ok()));
        } else {
            boxes.expect(expect().kind("backup_dialog").answer(fill_backup(typed)));
        }
        const auto chosen = access::checkForPortAndFile(*window);
        SORVEX_VERIFY_MODALS(boxes);
        QVERIFY(chosen);
        // The folder returned is the typed name, whether or not a folder of that name existed.
        QCOMPARE(std::get<1>(*chosen), typed);
        QCOMPARE(app_fixture::files_below(folder), before);
        QDir(folder).removeRecursively();
        // Both names are removed because the typed folder may differ from the existing one.
        QDir(documents(typed)).removeRecursively();
    }

    void folders_that_cannot_be_made_data()
    {
        QTest::addColumn<QString>("name");
        // Each row gives the typed name, what is put at that name or in place of the documents
        // folder, and the error text the box must show.
        QTest::addColumn<QString>("in_the_way"); // "file", "link", "dangling link" or ""
        QTest::addColumn<QString>("text");
        QTest::newRow("a file of that name")
            << "taken"
            << "file"
            << "THE FOLDER taken CANNOT BE CREATED\nA FILE OF THAT NAME EXISTS";
        // A name of 300 'n' characters is refused as too long before any folder is tried.
        QTest::newRow("a name too long") << QString(300, QLatin1Char('n')) << ""
                                         << "INVALID FOLDER NAME\nTHE NAME IS TOO LONG";
        // A double click can bring in what cannot be typed.
        QTest::newRow("a hidden name") << ".BK.new"
                                       << ""
                                       << "INVALID FOLDER NAME\nA NAME CANNOT BEGIN WITH A DOT";
        // A backup replaces its folder whole: never one somewhere else.
        QTest::newRow("a link to a folder elsewhere")
            << "linked"
            << "link"
            << "THE FOLDER linked CANNOT BE USED\nIT IS A LINK TO ANOTHER PLACE";
        QTest::newRow("a dangling link")
            << "dangling"
            << "dangling link"
            << "THE FOLDER dangling CANNOT BE USED\nIT IS A LINK TO ANOTHER PLACE";
        // The system's reason, as it gives it.
        QTest::newRow("a file where the documents folder goes")
            << "under a file"
            << "file for the documents folder"
            << "THE FOLDER under a file CANNOT BE CREATED\nNOT A DIRECTORY";
        QTest::newRow("a documents folder that cannot be written")
            << "read only"
            << "read-only documents folder"
            << "THE FOLDER read only CANNOT BE CREATED\nPERMISSION DENIED";
    }

    void folders_that_cannot_be_made()
    {
        QFETCH(QString, name);
        QFETCH(QString, in_the_way);
        QFETCH(QString, text);
        offer(ports({"COM1"}, QStringLiteral("Zentorix")));
        // A folder outside the documents folder holds a single file. Afterwards it must hold only
        // notes.txt, so following a link there to write or delete would fail the case.
        QTemporaryDir elsewhere;
        const QString outside_file = elsewhere.path() + QStringLiteral("/notes.txt");
        {
            QFile file(outside_file);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("mine");
        }
        if (in_the_way == QLatin1String("file")) {
            QFile file(documents(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (in_the_way == QLatin1String("link")) {
            QVERIFY(QFile::link(elsewhere.path(), documents(name)));
        } else if (in_the_way == QLatin1String("dangling link")) {
            QVERIFY(QFile::link(elsewhere.path() + QStringLiteral("/gone"), documents(name)));
        }
        // The documents folder itself, put back afterwards.
        const QString library = app_fixture::documents_folder();
        const QString library_aside = library + QStringLiteral(" aside");
        // The guard restores write permission and moves the documents folder back however the case
        // ends, including a skip or a failed check that returns early.
        const auto put_back = qScopeGuard([&] {
            QFile(library).setPermissions(QFile(library).permissions() | QFile::WriteOwner);
            if (QFileInfo(library_aside).isDir()) {
                // The plain file standing in for the documents folder is removed before the real
                // folder is renamed back.
                QFile::remove(library);
                QDir().rename(library_aside, library);
            }
        });
        if (in_the_way == QLatin1String("file for the documents folder")) {
            QVERIFY(QDir().rename(library, library_aside));
            QFile file(library);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (in_the_way == QLatin1String("read-only documents folder")) {
            QVERIFY(QFile(library).setPermissions(QFile::ReadOwner | QFile::ExeOwner));
            // If a folder can still be made despite the read-only permission, this user is not
            // stopped by permissions. The probe is removed and the row skipped.
            if (QDir().mkdir(library + QStringLiteral("/probe"))) {
                QDir().rmdir(library + QStringLiteral("/probe"));
                QSKIP("Permissions do not stop this user (root); the row of a file where the "
                      "documents folder goes names the system's reason as well");
            }
        }
        // This snapshot is taken before the dialog so the case can show the name's link status is
        // unchanged afterwards.
        const QFileInfo before(documents(name));
        modal_helper boxes;
        // After the error, the dialog opens again and is cancelled. That is why the result is a
        // value whose port name is empty.
        boxes.expect(expect().kind("backup_dialog").answer(fill_backup(name)));
        boxes.expect(expect().title("ERROR").text(text));
        boxes.expect(expect().kind("backup_dialog").answer(click("pushButton_2")));
        const auto chosen = access::checkForPortAndFile(*window);
        SORVEX_VERIFY_MODALS(boxes);
        QVERIFY(chosen);
        QVERIFY(std::get<0>(*chosen).name.isEmpty());
        const QFileInfo after(documents(name));
        QCOMPARE(after.isSymLink(), before.isSymLink());
        // Only the "file" row leaves a plain file at the name; no folder replaces any link or
        // file.
        QCOMPARE(after.isFile(), in_the_way == QLatin1String("file"));
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{"notes.txt"});
        // Removes whatever was put at the name, so later rows do not meet it.
        QFile::remove(documents(name));
    }

#ifndef SORVEX_MACOS
    // A port named by a long path, as the emulator's line in a checkout is,
    // shows in the backup dialog's narrow box where the path starts and what
    // it ends in, its middle left out, and gives it whole as the tooltip:
    // that line is told from another port without opening the list. (The
    // port chooser widens to its longest port.)
    void a_long_port_path_keeps_its_ends()
    {
        const QString line = QStringLiteral(
            "/home/musician/src/sorvex-preset-manager/build-relwithdebinfo/emulator-line");
        // The dialog gets an empty folder name and two ports, the long path first, so it starts
        // selected.
        backup_dialog dialog(QString(), window.get(), {line, QStringLiteral("ttyS0")});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* box = dialog.findChild<path_combo_box*>(QStringLiteral("comboBox"));
        QVERIFY(box);
        QCOMPARE(box->currentText(), line);
        const QString shown = box->shown_text();
        // U+2026 is the horizontal ellipsis, marking where the middle of the path was dropped; it
        // must not come first.
        const int cut = shown.indexOf(QChar(0x2026));
        QVERIFY2(cut > 0, qPrintable(shown));
        // The text before the ellipsis must begin the path and the text after it must end it, so
        // both ends survive.
        QVERIFY2(line.startsWith(shown.left(cut)) && shown.startsWith(QLatin1String("/home/")),
            qPrintable(shown));
        QVERIFY2(
            line.endsWith(shown.mid(cut + 1)) && shown.endsWith(QLatin1String("emulator-line")),
            qPrintable(shown));
        QCOMPARE(box->toolTip(), line);

        // A short name is shown whole, and the tooltip follows the selection.
        box->setCurrentIndex(1);
        QCOMPARE(box->shown_text(), QStringLiteral("ttyS0"));
        QCOMPARE(box->toolTip(), QStringLiteral("ttyS0"));
    }
#endif

    void folder_names_refuse_path_characters()
    {
        backup_dialog dialog(QString(), window.get(), {});
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit"));
        name->setFocus();
        // Of the 23 characters typed, 11 are path characters or the dot and are refused, leaving
        // the twelve letters a to l.
        QTest::keyClicks(name, QStringLiteral("a/b\\c?d%e*f:g|h\"i<j>k.l"));
        QCOMPARE(name->text(), QStringLiteral("abcdefghijkl"));
    }
};

SORVEX_TEST_MAIN(test_port_choice)
#include "test_port_choice.moc"
