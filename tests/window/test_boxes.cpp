// The information box's states and the program's message boxes: their texts,
// buttons, answers and looks, and that showing them again and again does not
// grow the application font database.
#include "test_main.h"

#include "modal_helper.h"
#include "sorvex_gui/fonts.h"
#include "sorvex_gui/info_box.h"
#include "sorvex_gui/message_box.h"

#include <QFontDatabase>
#include <QLabel>
#include <QMovie>
#include <QPushButton>

using sorvex_test::expect;
using sorvex_test::modal_answer;
using sorvex_test::modal_helper;

namespace {

// A widget that talks to the user through the mixin, as the main window and
// the dialogs do.
class box_owner : public QWidget, public message_box<box_owner> { };

// parent is declared first, so it exists when the label initialisers run. Both labels are its
// children and are deleted with it.
struct labels {
    QWidget parent;
    QLabel* up = new QLabel(&parent);
    QLabel* down = new QLabel(&parent);
};

using state = info_box::state;

// The next free slot of the application font database: it moves only when a
// font was added and kept.
int free_font_slot()
{
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/Resources/usuzi.ttf"));
    // The font is removed right away, so the probe never holds the slot it reports.
    QFontDatabase::removeApplicationFont(id);
    return id;
}

// The box's style sheet is compared with this string character for character, so any change to the
// program's string fails check_look.
const QString box_style = QStringLiteral(
    " QPushButton{color:black;background-color:rgb(255, 215, 0)};color:rgb(45,204,211);"
    "background-color: rgb(34, 35, 36);");

// Checks the look every message box shares, then lets the caller answer.
QString check_look(QWidget* box, QWidget* owner)
{
    // qobject_cast gives null for any other widget, so the answer lambdas can pass whatever modal
    // appeared.
    auto* message = qobject_cast<QMessageBox*>(box);
    if (!message)
        return QStringLiteral("not a message box");
    if (message->parentWidget() != owner)
        return QStringLiteral("not a child of its owner");
    // Masking separates the window type from flag bits; FramelessWindowHint is then tested on its
    // own.
    if ((message->windowFlags() & Qt::WindowType_Mask) != Qt::Dialog
        || !(message->windowFlags() & Qt::FramelessWindowHint))
        return QStringLiteral("not a frameless dialog");
    if (message->styleSheet() != box_style)
        return QStringLiteral("style sheet ") + message->styleSheet();
    if (message->icon() != QMessageBox::NoIcon)
        return QStringLiteral("has an icon");
    // Only font families are compared, not sizes.
    if (message->font().family() != fonts::usuzi().family)
        return QStringLiteral("font ") + message->font().family();
    for (QAbstractButton* b : message->buttons()) {
        if (b->font().family() != fonts::usuzi().family)
            return QStringLiteral("button font ") + b->font().family();
    }
    // The default button is checked only on one-button boxes; two-choice boxes are not checked for
    // one.
    if (message->buttons().size() == 1
        && message->defaultButton() != message->button(QMessageBox::Ok))
        return QStringLiteral("OK is not the default button");
    // An empty string means every check passed; callers report any other text as the failure.
    return {};
}

} // namespace

// Registering the type lets state be a QTest data column and be read with QFETCH.
Q_DECLARE_METATYPE(info_box::state)

class test_boxes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Later checks compare font families against this family, so a failed load stops the run
        // here with a clear message.
        QVERIFY2(!fonts::usuzi().family.isEmpty(), "the embedded font did not load");
    }

    void info_box_starts_with_its_defaults()
    {
        labels l;
        info_box box(l.up, l.down, QStringLiteral("USER GUIDE"), QStringLiteral("STEPS"));
        QCOMPARE(box.current_state(), state::inactive);
        QCOMPARE(l.up->text(), QStringLiteral("USER GUIDE"));
        QCOMPARE(l.down->text(), QStringLiteral("STEPS"));
        QCOMPARE(l.up->font().family(), fonts::usuzi().family);
        QCOMPARE(l.down->font().family(), fonts::usuzi().family);
        QCOMPARE(l.down->styleSheet(), QStringLiteral("color:rgb(45,204,211);"));
        // The size goes in front of the existing colour rule, which is kept.
        box.big_down_text_size();
        QCOMPARE(l.down->styleSheet(), QStringLiteral("Font:12pt;color:rgb(45,204,211);"));
    }

    void info_box_transitions_data()
    {
        // "from" names the starting state: "inactive" keeps the fresh box, "notification" shows N
        // UP/N DOWN, and "spinning" or "still" start an action with or without the spinner.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<state>("to");
        QTest::addColumn<QString>("up"); // "spinner" when the animation plays there
        QTest::addColumn<bool>("up_hidden");
        QTest::addColumn<QString>("down");

        // clang-format off
        QTest::newRow("inactive, notify") << "inactive" << "notify" << state::notification << "U" << false << "D";
        QTest::newRow("notification, notify") << "notification" << "notify" << state::notification << "U" << false << "D";
        // While an action runs, a notification is ignored: the action's text and spinner stay.
        QTest::newRow("action, notify: ignored") << "spinning" << "notify" << state::action << "spinner" << false << "WORKING";
        QTest::newRow("still action, notify: ignored") << "still" << "notify" << state::action << "UP" << false << "WORKING";
        QTest::newRow("inactive, act with spinner") << "inactive" << "spin" << state::action << "spinner" << false << "BUSY";
        // An action started without a spinner leaves the up label's notification text "N UP" and
        // replaces only the down text.
        QTest::newRow("notification, act without") << "notification" << "still" << state::action << "N UP" << false << "BUSY";
        QTest::newRow("action, act again") << "still" << "spin" << state::action << "spinner" << false << "BUSY";
        // Finishing an action restores "UP"/"DOWN" and hides the up label. Finishing a
        // notification restores them but leaves the up label visible.
        QTest::newRow("action, finish action") << "spinning" << "finish action" << state::inactive << "UP" << true << "DOWN";
        QTest::newRow("still action, finish action") << "still" << "finish action" << state::inactive << "UP" << true << "DOWN";
        QTest::newRow("notification, finish notification") << "notification" << "finish notification" << state::inactive << "UP" << false << "DOWN";
        QTest::newRow("action, finish notification: ignored") << "spinning" << "finish notification" << state::action << "spinner" << false << "WORKING";
        // finish acts only when its argument matches the current state. Finishing an action during
        // a notification changes nothing.
        QTest::newRow("notification, finish action: ignored") << "notification" << "finish action" << state::notification << "N UP" << false << "N DOWN";
        QTest::newRow("inactive, finish notification: ignored") << "inactive" << "finish notification" << state::inactive << "UP" << false << "DOWN";
        // clang-format on
    }

    void info_box_transitions()
    {
        QFETCH(QString, from);
        QFETCH(QString, operation);
        QFETCH(state, to);
        QFETCH(QString, up);
        QFETCH(bool, up_hidden);
        QFETCH(QString, down);

        labels l;
        info_box box(l.up, l.down, QStringLiteral("UP"), QStringLiteral("DOWN"));
        // The setup texts (N UP, N DOWN, WORKING) differ from the operation texts (U, D, BUSY), so
        // the expected texts show which call took effect last.
        if (from == QLatin1String("notification"))
            box.take_notification_action(QStringLiteral("N UP"), QStringLiteral("N DOWN"));
        else if (from == QLatin1String("spinning"))
            box.take_important_action(QStringLiteral("WORKING"), true);
        else if (from == QLatin1String("still"))
            box.take_important_action(QStringLiteral("WORKING"), false);

        if (operation == QLatin1String("notify"))
            box.take_notification_action(QStringLiteral("U"), QStringLiteral("D"));
        else if (operation == QLatin1String("spin"))
            box.take_important_action(QStringLiteral("BUSY"), true);
        else if (operation == QLatin1String("still"))
            box.take_important_action(QStringLiteral("BUSY"), false);
        else if (operation == QLatin1String("finish action"))
            box.finish(state::action);
        else if (operation == QLatin1String("finish notification"))
            box.finish(state::notification);

        QCOMPARE(box.current_state(), to);
        QCOMPARE(l.up->isHidden(), up_hidden);
        // In no row is the down label hidden.
        QCOMPARE(l.down->isHidden(), false);
        QCOMPARE(l.down->text(), down);
        // "spinner" means a valid movie plays in the up label. Otherwise the label shows the
        // expected text, and any movie still attached must not be running.
        if (up == QLatin1String("spinner")) {
            QVERIFY(l.up->movie());
            QVERIFY(l.up->movie()->isValid());
            QCOMPARE(l.up->movie()->state(), QMovie::Running);
        } else {
            QCOMPARE(l.up->text(), up);
            QVERIFY(!l.up->movie() || l.up->movie()->state() != QMovie::Running);
        }
    }

    void after_an_action_a_notification_shows_both_labels_again()
    {
        labels l;
        info_box box(l.up, l.down, QString(), QString());
        box.take_important_action(QStringLiteral("SENDING"), true);
        // The pointer is kept so the movie's state can still be checked after the label drops it.
        QMovie* spinner = l.up->movie();
        QVERIFY(spinner);
        box.finish(state::action);
        // The spinner is stopped and detached, and both labels end up empty because the box was
        // built with empty defaults.
        QCOMPARE(spinner->state(), QMovie::NotRunning);
        QVERIFY(!l.up->movie());
        QVERIFY(l.up->isHidden());
        QVERIFY(l.up->text().isEmpty());
        QVERIFY(l.down->text().isEmpty());

        // A notification after a finished action makes the hidden up label visible again.
        box.take_notification_action(QStringLiteral("DONE"), QStringLiteral("ALL PRESETS SENT"));
        QVERIFY(!l.up->isHidden());
        QCOMPARE(l.up->text(), QStringLiteral("DONE"));
        QCOMPARE(l.down->text(), QStringLiteral("ALL PRESETS SENT"));
    }

    void message_box_texts_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("shown");
        // An empty extra adds nothing; a non-empty one follows the main text after a newline.
        QTest::newRow("no extra text") << ""
                                       << "SORVEX NOT CONNECTED!";
        QTest::newRow("extra text on its own line")
            << "CONNECT IT AND TRY AGAIN"
            << "SORVEX NOT CONNECTED!\nCONNECT IT AND TRY AGAIN";
    }

    void message_box_texts()
    {
        QFETCH(QString, extra);
        QFETCH(QString, shown);
        box_owner owner;
        QString look;
        modal_helper modals;
        // The answer runs while the box is open: it records the look from inside the modal loop,
        // then clicks OK to close the box.
        modals.expect(expect()
                          .kind("QMessageBox")
                          .title("ERROR")
                          .text(shown)
                          .buttons({"OK"})
                          .answer(modal_answer::call([&](QWidget* box) {
                              look = check_look(box, &owner);
                              qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
                          })));
        // message_box_core only builds the box; the exec call below is what opens it.
        QMessageBox* box = owner.message_box_core(
            QStringLiteral("ERROR"), QStringLiteral("SORVEX NOT CONNECTED!"), extra);
        QVERIFY(box->isHidden()); // built, not shown
        box->exec();
        SORVEX_VERIFY_MODALS(modals);
        QVERIFY2(look.isEmpty(), qPrintable(look));
        // The box stays with its owner.
        QCOMPARE(owner.findChildren<QMessageBox*>(), QList<QMessageBox*>{box});
    }

    void question_box_answers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("result");
        QTest::newRow("OK") << "OK" << true;
        QTest::newRow("NO") << "NO" << false;
        QTest::newRow("Escape") << "Escape" << false;
    }

    void question_box_answers()
    {
        QFETCH(QString, answer);
        QFETCH(bool, result);
        box_owner owner;
        QString look;
        // Escape closes the box without any button, and the expected result is false, as for NO.
        const modal_answer given = answer == QLatin1String("Escape") ? modal_answer::escape()
                                                                     : modal_answer::button(answer);
        modal_helper modals;
        modals.expect(expect()
                          .title("")
                          .text("ARE YOU SURE YOU WANT TO DELETE\nFACTORY")
                          .buttons({"OK", "NO"})
                          .answer(modal_answer::call([&](QWidget* box) {
                              look = check_look(box, &owner);
                              // apply returns error text when the answer could not be given. That
                              // text replaces look, so the failure names the answering problem.
                              QString error = given.apply(box);
                              if (!error.isEmpty())
                                  look = error;
                          })));
        // Only the OK answer gives true.
        const bool chosen = owner.message_box_executor_2choices(QString(),
            QStringLiteral("ARE YOU SURE YOU WANT TO DELETE"), QStringLiteral("FACTORY"));
        SORVEX_VERIFY_MODALS(modals);
        QVERIFY2(look.isEmpty(), qPrintable(look));
        QCOMPARE(chosen, result);
        // Unlike the box from message_box_core, no two-choice box is left behind as a child once
        // it returns.
        QVERIFY(owner.findChildren<QMessageBox*>().isEmpty());
    }

    void boxes_shown_again_and_again_add_no_fonts()
    {
        box_owner owner;
        labels l;
        // The first use registers the embedded font.
        info_box first(l.up, l.down, QString(), QString());
        // Read after the first info_box has registered the embedded font, so this is the id every
        // later use should keep.
        const int id = fonts::usuzi().id;
        // Measured after registration, so any box that adds a font and keeps it will move this
        // slot.
        const int slot = free_font_slot();

        modal_helper modals;
        // Six expectations are queued in the order the loop opens the boxes: an OK box, then a
        // two-choice box answered NO, three times.
        for (int i = 0; i < 3; ++i) {
            modals.expect(expect().buttons({"OK"}).answer(modal_answer::ok()));
            modals.expect(expect().buttons({"OK", "NO"}).answer(modal_answer::no()));
        }
        for (int i = 0; i < 3; ++i) {
            owner.message_box_core(QStringLiteral("ERROR"), QStringLiteral("AGAIN"), QString())
                ->exec();
            // Answered NO, so the call must return false.
            QVERIFY(!owner.message_box_executor_2choices(
                QString(), QStringLiteral("AGAIN?"), QString()));
            // Each round builds a new info_box on the same labels, which would leave another font
            // behind if the registered one were not reused.
            info_box another(l.up, l.down, QString(), QString());
        }
        SORVEX_VERIFY_MODALS(modals);
        // Six boxes seen confirms that each box opened exactly once.
        QCOMPARE(modals.seen().size(), 6);
        // An unchanged free slot and font id show that no box left a font registered.
        QCOMPARE(free_font_slot(), slot);
        QCOMPARE(fonts::usuzi().id, id);
        QCOMPARE(fonts::usuzi_font().family(), fonts::usuzi().family);
    }
};

SORVEX_TEST_MAIN(test_boxes)
#include "test_boxes.moc"
