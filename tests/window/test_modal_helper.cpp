// The helper that answers modal boxes for every window test: boxes in a
// row, boxes opened inside other boxes and inside nested event loops, dialogs
// filled by a callback, and the failures that must never hang a test.
#include "test_main.h"

#include "modal_helper.h"

#include <QDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

using sorvex_test::expect;
using sorvex_test::modal_answer;
using sorvex_test::modal_helper;

namespace {

// Runs a message box with exec() on the stack and returns what exec() gives. With standard buttons
// that is the chosen StandardButton, which is why the tests compare it with int(QMessageBox::...).
int ask(QWidget* parent, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons = QMessageBox::Ok)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, buttons, parent);
    return box.exec();
}

// A dialog with a name field and buttons; "MORE" asks a question on top of
// the dialog before it closes it.
class name_dialog : public QDialog {
public:
    // STUCK is never connected, so a click on it leaves the dialog open and its exec() still
    // running. OK and MORE both end in accept().
    name_dialog()
    {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(name);
        auto* ok = new QPushButton(QStringLiteral("OK"), this);
        auto* more = new QPushButton(QStringLiteral("MORE"), this);
        auto* stuck = new QPushButton(QStringLiteral("STUCK"), this);
        layout->addWidget(ok);
        layout->addWidget(more);
        layout->addWidget(stuck);
        setWindowTitle(QStringLiteral("NAME"));
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        // MORE starts a second exec() while the dialog's own exec() is still on the stack, so a
        // box nested inside another must be answered before the dialog can close.
        connect(more, &QPushButton::clicked, this, [this] {
            question = ask(this, QStringLiteral("SURE?"), QStringLiteral("REPLACE IT?"),
                QMessageBox::Ok | QMessageBox::No);
            accept();
        });
    }
    // The in-class initialiser runs before the constructor body, so the field already exists when
    // the layout adds it.
    QLineEdit* name = new QLineEdit(this);
    // Stays -1 unless MORE was clicked; after that it holds the StandardButton the question
    // returned.
    int question = -1;
};

} // namespace

// Each slot builds its own modal_helper, so no expectation carries over from one case to the next.
class test_modal_helper : public QObject {
    Q_OBJECT

private slots:
    void boxes_in_a_row()
    {
        QWidget owner;
        modal_helper modals;
        // Expectations are taken in the order given, one per box. escape() on a box with Ok and
        // Cancel yields Cancel, as the third comparison shows.
        modals
            .expect(expect().title("ONE").text("FIRST").buttons({"OK"}).answer(modal_answer::ok()))
            .expect(expect().title("TWO").buttons({"OK", "No"}).answer(modal_answer::no()))
            .expect(expect().title("THREE").answer(modal_answer::escape()));
        QCOMPARE(ask(&owner, "ONE", "FIRST"), int(QMessageBox::Ok));
        QCOMPARE(
            ask(&owner, "TWO", "SECOND", QMessageBox::Ok | QMessageBox::No), int(QMessageBox::No));
        QCOMPARE(ask(&owner, "THREE", "THIRD", QMessageBox::Ok | QMessageBox::Cancel),
            int(QMessageBox::Cancel));
        SORVEX_VERIFY_MODALS(modals);
        // seen() lists each box in the order it came, with its text and the name of the answer
        // given, so index 1 is the second box.
        QCOMPARE(modals.seen().size(), 3);
        QCOMPARE(modals.seen()[1].text, QStringLiteral("SECOND"));
        QCOMPARE(modals.seen()[2].answer, QStringLiteral("Escape"));
    }

    void a_box_opened_inside_another()
    {
        name_dialog dialog;
        modal_helper modals;
        // The callback gets the dialog as a plain QWidget, hence the cast. Clicking MORE inside it
        // opens SURE? while the callback is still running, so the second expectation answers that
        // box before the click returns.
        modals
            .expect(
                expect().kind("QDialog").title("NAME").answer(modal_answer::call([](QWidget* w) {
                    auto* d = static_cast<name_dialog*>(w);
                    QTest::keyClicks(d->name, QStringLiteral("MY SET"));
                    for (QPushButton* b : d->findChildren<QPushButton*>()) {
                        if (b->text() == QLatin1String("MORE"))
                            b->click();
                    }
                })))
            .expect(expect().title("SURE?").text("REPLACE IT?").answer(modal_answer::ok()));
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        SORVEX_VERIFY_MODALS(modals);
        QCOMPARE(dialog.name->text(), QStringLiteral("MY SET"));
        QCOMPARE(dialog.question, int(QMessageBox::Ok));
    }

    void a_dialog_that_stays_open_is_the_next_box()
    {
        name_dialog dialog;
        modal_helper modals;
        // STUCK leaves the dialog open, so the same dialog counts as the next box and the second
        // expectation's ok() closes it with Accepted.
        modals.expect(expect().title("NAME").answer(modal_answer::button("STUCK")))
            .expect(expect().title("NAME").answer(modal_answer::ok()));
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        SORVEX_VERIFY_MODALS(modals);
    }

    void a_box_from_a_nested_event_loop()
    {
        QWidget owner;
        QEventLoop loop;
        int answer = -1;
        modal_helper modals;
        modals.expect(expect().title("LATE").answer(modal_answer::ok()));
        // The box comes about 30 ms after loop.exec() starts, inside that nested loop rather than
        // in any exec() the test called. quit() runs only after ask() has returned.
        QTimer::singleShot(30, &owner, [&] {
            answer = ask(&owner, "LATE", "FROM A TIMER");
            loop.quit();
        });
        loop.exec();
        SORVEX_VERIFY_MODALS(modals);
        QCOMPARE(answer, int(QMessageBox::Ok));
    }

    void a_box_that_comes_later_is_waited_for()
    {
        QWidget owner;
        int answer = -1;
        modal_helper modals;
        modals.expect(expect().title("LATER").answer(modal_answer::ok()));
        // Nothing here runs the event loop, so the timer can fire only while the verification
        // waits, and the box has to come within that wait.
        QTimer::singleShot(100, &owner, [&] { answer = ask(&owner, "LATER", "ANSWER ME"); });
        SORVEX_VERIFY_MODALS(modals);
        QCOMPARE(answer, int(QMessageBox::Ok));
    }

    void a_missing_box_fails_at_the_deadline()
    {
        QElapsedTimer clock;
        clock.start();
        // The 200 is this helper's deadline; the 2000 bound shows that wait() gave up near it
        // instead of hanging.
        modal_helper modals(200);
        modals.expect(expect().title("NEVER"));
        QVERIFY(!modals.wait());
        QVERIFY(clock.elapsed() < 2000);
        QVERIFY2(modals.report().contains("did not come"), qPrintable(modals.report()));
    }

    void an_unexpected_box_is_closed_and_reported()
    {
        QWidget owner;
        modal_helper modals;
        // With no expectation at all, the helper still closes the box, and Cancel is what this box
        // returns.
        QCOMPARE(ask(&owner, "SURPRISE", "NOBODY ASKED", QMessageBox::Ok | QMessageBox::Cancel),
            int(QMessageBox::Cancel));
        QVERIFY(!modals.ok());
        QVERIFY2(modals.report().contains("unexpected"), qPrintable(modals.report()));
        QVERIFY(!QApplication::activeModalWidget());
    }

    void a_wrong_text_is_reported_and_the_box_still_answered()
    {
        QWidget owner;
        modal_helper modals;
        modals.expect(expect().text("RIGHT").buttons({"OK"}).answer(modal_answer::ok()));
        // The text mismatch is recorded, but the answer is still given, so exec() returns Ok and
        // the report names the text actually shown.
        QCOMPARE(ask(&owner, "", "WRONG"), int(QMessageBox::Ok));
        QVERIFY(!modals.wait());
        QVERIFY2(modals.report().contains("WRONG"), qPrintable(modals.report()));
    }

    void a_box_that_stays_open_after_the_last_answer_is_closed()
    {
        name_dialog dialog;
        modal_helper modals;
        modals.expect(expect().title("NAME").answer(modal_answer::button("STUCK")));
        // STUCK leaves the dialog open after the last expectation; the helper closes it, which
        // gives Rejected, and reports it.
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QVERIFY(!modals.ok());
        QVERIFY2(modals.report().contains("stayed open"), qPrintable(modals.report()));
    }

    void a_missing_button_is_reported()
    {
        QWidget owner;
        modal_helper modals;
        // The box has no button labelled MAYBE, so the helper closes it instead, which yields
        // Cancel here, and names the missing label in the report.
        modals.expect(expect().answer(modal_answer::button("MAYBE")));
        QCOMPARE(ask(&owner, "", "CHOOSE", QMessageBox::Ok | QMessageBox::Cancel),
            int(QMessageBox::Cancel));
        QVERIFY(!modals.wait());
        QVERIFY2(modals.report().contains("MAYBE"), qPrintable(modals.report()));
    }
};

SORVEX_TEST_MAIN(test_modal_helper)
#include "test_modal_helper.moc"
