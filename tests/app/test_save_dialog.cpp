// The save dialog: which names it returns, which it refuses and what it asks
// before an existing set is replaced. It never touches the disk.
#include "app_fixture.h"
#include "modal_helper.h"
#include "set_fixture.h"
#include "test_main.h"

#include "sorvex_gui/fonts.h"
#include "sorvex_gui/save_dialog.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeView>

#include <functional>

using sorvex_test::expect;
using sorvex_test::expected_box;
using sorvex_test::modal_answer;
using sorvex_test::modal_helper;

namespace {

// Searches all of the dialog's descendants for a push button with exactly this text. The first
// match in findChildren's order wins, and null comes back when none matches.
QPushButton* button(QWidget* dialog, const QString& text)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// The dialog as it comes up: the name typed (unless null) and a button
// pressed.
expected_box shown_dialog(const QString& name, const QString& press)
{
    // The lambda captures `name` and `press` by value, so the expectation still holds them when
    // the modal comes up later. A null `name` leaves the field untouched, while an empty but
    // non-null one would clear it.
    return expect().title("SELECT SORVEX").answer(modal_answer::call([=](QWidget* dialog) {
        auto* field = dialog->findChild<QLineEdit*>();
        if (!name.isNull())
            field->setText(name);
        // The button is clicked without a null check, so `press` must be one of the dialog's own
        // button texts.
        button(dialog, press)->click();
    }));
}

// The dialog still open after a box: what its name field shows goes to
// `seen_name`, then a button is pressed.
expected_box still_open(const QString& press, QString* seen_name)
{
    // Only the pointer is captured. The QString it points to must outlive the modal, which holds
    // in names() and link_of_that_name() because `left` lives until after exec().
    return expect().title("SELECT SORVEX").answer(modal_answer::call([=](QWidget* dialog) {
        *seen_name = dialog->findChild<QLineEdit*>()->text();
        button(dialog, press)->click();
    }));
}

QString documents()
{
    return app_fixture::documents_folder();
}

} // namespace

class test_save_dialog : public QObject {
    Q_OBJECT

    // A fresh documents folder holding these folders and files, and a link
    // to a folder outside it for each of `links`.
    void make_documents(
        const QStringList& folders, const QStringList& files = {}, const QStringList& links = {})
    {
        // Clearing the whole folder first keeps entries from an earlier case out of this one.
        QDir(documents()).removeRecursively();
        QVERIFY(QDir().mkpath(documents()));
        for (const QString& folder : folders)
            QVERIFY(QDir().mkpath(documents() + '/' + folder));
        for (const QString& file : files) {
            QFile f(documents() + '/' + file);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // Each link points at `outside`, a temporary folder beyond the documents folder, so a link
        // there never resolves to a folder inside the library.
        for (const QString& link : links)
            QVERIFY(QFile::link(outside.path(), documents() + '/' + link));
    }

    // Created with the test object and removed with it. It only serves as the target of links.
    QTemporaryDir outside;

private slots:
    void names_data()
    {
        QTest::addColumn<QString>("name"); // typed before OK
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("refusal"); // the ERROR box's text; the dialog stays open
        QTest::addColumn<QStringList>("answers"); // to the replace question, one per OK
        QTest::addColumn<QString>("result"); // the folder name returned; "" for none

        const QStringList none;
        const QString invalid = QStringLiteral("INVALID FOLDER NAME\n");
        // Each row drives names(). An empty refusal means no ERROR box, each answer adds a
        // WARNING, and each NO adds a still-open box. For "an existing set: NO, then OK": the
        // dialog gets OK, WARNING gets NO, the dialog gets OK again, WARNING gets OK, and the
        // result is documents/OLD.
        QTest::newRow("a new name") << "MY SET" << none << none << "" << none << "MY SET";
        const QString dot = invalid + "A NAME CANNOT BEGIN WITH A DOT";
        QTest::newRow("the folder itself") << "." << none << none << dot << none << "";
        QTest::newRow("its parent") << ".." << none << none << dot << none << "";
        QTest::newRow("hidden") << ".x" << none << none << dot << none << "";
        QTest::newRow("named like a backup's scratch folder")
            << ".BK.new" << QStringList{".BK.new"} << none << dot << none << "";
        // The 300 characters go past the 255-byte name limit of common file systems.
        QTest::newRow("longer than a file system takes")
            << QString(300, 'n') << none << none << invalid + "THE NAME IS TOO LONG" << none << "";
        QTest::newRow("a folder in another")
            << "a/b" << QStringList{"a"} << none << invalid + "A NAME CANNOT HOLD / OR \\" << none
            << "";
        QTest::newRow("blanks") << "   " << none << none << invalid + "THE NAME IS BLANK" << none
                                << "";
        // Brackets are matched literally. With both "a[b]" and "ab" present, only the exact name
        // asks the replace question. When only "ab" exists there is no question, so "[b]" is not
        // read as a character class. The "*" row shows the same for a star.
        QTest::newRow("a[b], which exists")
            << "a[b]" << QStringList{"a[b]", "ab"} << none << "" << QStringList{"OK"} << "a[b]";
        QTest::newRow("a[b], where only ab exists")
            << "a[b]" << QStringList{"ab"} << none << "" << none << "a[b]";
        QTest::newRow("*, which matches nothing exactly")
            << "*" << QStringList{"A", "B"} << none << "" << none << "*";
        QTest::newRow("an existing set: NO, then OK")
            << "OLD" << QStringList{"OLD"} << none << "" << QStringList{"NO", "OK"} << "OLD";
        QTest::newRow("an existing set: NO, then CANCEL")
            << "OLD" << QStringList{"OLD"} << none << "" << QStringList{"NO"} << "";
        QTest::newRow("a file of that name")
            << "NOTES" << none << QStringList{"NOTES"}
            << "THE FOLDER NOTES CANNOT BE CREATED\nA FILE OF THAT NAME EXISTS" << none << "";
    }

    void names()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, folders);
        QFETCH(QStringList, files);
        QFETCH(QString, refusal);
        QFETCH(QStringList, answers);
        QFETCH(QString, result);
        make_documents(folders, files);
        // Taken before anything runs, so the last check can show the dialog wrote, renamed and
        // removed nothing.
        const auto before = set_fixture::state_of(documents());

        save_dialog dialog;
        dialog.init(fonts::usuzi_font());
        // True once some box reads the name field back into `left`, which is only after a refusal
        // or a NO.
        bool stays_open = false;
        QString left;
        modal_helper boxes;
        boxes.expect(shown_dialog(name, "OK"));
        // A refused name shows an ERROR box with just OK. The dialog then comes back and is left
        // with CANCEL.
        if (!refusal.isEmpty()) {
            boxes.expect(expect().title("ERROR").text(refusal).buttons({"OK"}));
            boxes.expect(still_open("CANCEL", &left));
            stays_open = true;
        }
        for (int i = 0; i < answers.size(); ++i) {
            const QString& answer = answers[i];
            boxes.expect(expect()
                             .title("WARNING")
                             .text("THE FOLDER " + name
                                 + " ALREADY EXISTS\nARE YOU SURE YOU WANT TO REPLACE IT?")
                             .buttons({"OK", "NO"})
                             .answer(answer == "OK" ? modal_answer::ok() : modal_answer::no()));
            if (answer == "NO") {
                // A NO followed by another answer presses OK again to retry the same name. The
                // last NO presses CANCEL, so get_res() stays null.
                const bool again = i + 1 < answers.size();
                boxes.expect(still_open(again ? "OK" : "CANCEL", &left));
                stays_open = true;
            }
        }
        // Neither button accepts: the caller reads get_res().
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        SORVEX_VERIFY_MODALS(boxes);

        // After a refusal or a NO, the field still holds what was typed.
        if (stays_open)
            QCOMPARE(left, name);
        // An empty result column stands for a null QString. Otherwise get_res() is the full path:
        // the documents folder, a slash and the name.
        QCOMPARE(dialog.get_res(), result.isEmpty() ? QString() : documents() + '/' + result);
        QCOMPARE(set_fixture::state_of(documents()), before);
    }

    // A link in the library is not a set to replace: what it points to is
    // elsewhere.
    void link_of_that_name()
    {
        // Only a link named LINK, pointing outside the documents folder.
        make_documents({}, {}, {"LINK"});
        save_dialog dialog;
        dialog.init(fonts::usuzi_font());
        QString left;
        modal_helper boxes;
        boxes.expect(shown_dialog("LINK", "OK"));
        boxes.expect(expect().title("ERROR").text(
            "THE FOLDER LINK CANNOT BE USED\nIT IS A LINK TO ANOTHER PLACE"));
        boxes.expect(still_open("CANCEL", &left));
        // The exec() result is not checked here; the boxes and get_res() carry the test.
        dialog.exec();
        SORVEX_VERIFY_MODALS(boxes);
        QCOMPARE(left, QStringLiteral("LINK"));
        QCOMPARE(dialog.get_res(), QString());
    }

    void placeholder()
    {
        make_documents({});
        save_dialog dialog;
        // The minute may turn while the dialog is made.
        const auto minute = [] {
            // Day, abbreviated month, four-digit year, then hours and minutes in parentheses
            // separated by a space. The result holds no slash and does not begin with a dot.
            return QDateTime::currentDateTime().toString(QStringLiteral("dd-MMM-yyyy(hh mm)"));
        };
        const QString before = minute();
        dialog.init(fonts::usuzi_font());
        const QString after = minute();
        const QString placeholder = dialog.findChild<QLineEdit*>()->placeholderText();
        QVERIFY2(placeholder == before || placeholder == after, qPrintable(placeholder));
        modal_helper boxes;
        // A null name leaves the field empty. OK then takes the placeholder as the name and writes
        // it into the field, as the two checks below show.
        boxes.expect(shown_dialog(QString(), "OK"));
        dialog.exec();
        SORVEX_VERIFY_MODALS(boxes);
        QCOMPARE(dialog.get_res(), documents() + '/' + placeholder);
        QCOMPARE(dialog.findChild<QLineEdit*>()->text(), placeholder);
    }

    void cancelled_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("CANCEL") << false;
        QTest::newRow("Escape") << true;
    }

    void cancelled()
    {
        QFETCH(bool, escape);
        make_documents({"OLD"});
        save_dialog dialog;
        dialog.init(fonts::usuzi_font());
        modal_helper boxes;
        // NEW is typed before leaving, so the dialog discards a typed name; get_res() stays null
        // with Escape as with CANCEL.
        boxes.expect(expect().title("SELECT SORVEX").answer(modal_answer::call([=](QWidget* d) {
            d->findChild<QLineEdit*>()->setText(QStringLiteral("NEW"));
            if (escape)
                QTest::keyClick(d, Qt::Key_Escape);
            else
                button(d, "CANCEL")->click();
        })));
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        SORVEX_VERIFY_MODALS(boxes);
        QCOMPARE(dialog.get_res(), QString());
    }

    // The view lists the library's folders (no files, no links) and a double
    // click takes one's name, without its path.
    void existing_folders()
    {
        // One folder, one file and one link beside the two folders. The view must show only
        // FACTORY and ZETA.
        make_documents({"FACTORY", "ZETA"}, {"notes.txt"}, {"LINK"});
        save_dialog dialog;
        dialog.init(fonts::usuzi_font());
        // The dialog is shown and exposed so visualRect() gives a place on screen to click.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* view = dialog.findChild<QTreeView*>();
        QVERIFY(view);
        QAbstractItemModel* model = view->model();
        const auto listed = [&] {
            QStringList names;
            for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
                names << model->index(row, 0, view->rootIndex()).data().toString();
            names.sort();
            return names;
        };
        // This is retried until it matches or times out, so a listing that fills in after the
        // dialog shows still passes.
        QTRY_COMPARE(listed(), (QStringList{"FACTORY", "ZETA"}));

        QModelIndex zeta;
        // After the compare there are exactly two rows. ZETA is found by its text because no row
        // order is assumed.
        for (int row = 0; row < 2; ++row) {
            const QModelIndex index = model->index(row, 0, view->rootIndex());
            if (index.data().toString() == QLatin1String("ZETA"))
                zeta = index;
        }
        const QPoint at = view->visualRect(zeta).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(dialog.findChild<QLineEdit*>()->text(), QStringLiteral("ZETA"));
        // A double click only fills the field; nothing is accepted, so get_res() stays null.
        QCOMPARE(dialog.get_res(), QString());
        dialog.hide();
    }

    // Its look, as the other dialogs: frameless, captions above the field
    // and the view, OK and CANCEL below.
    void look()
    {
        make_documents({});
        save_dialog dialog;
        dialog.init(fonts::usuzi_font());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("SELECT SORVEX"));
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        // The style sheet is compared verbatim, spacing included.
        QCOMPARE(dialog.styleSheet(),
            QStringLiteral(" QPushButton{color:black;background-color:rgb(255, 215, 0)};"
                           "color:rgb(45,204,211);background-color: rgb(34, 35, 36);"));
        // The widgets in the order the layout shows them, top to bottom.
        QStringList order;
        // A std::function lets the lambda call itself, flattening nested layouts in the order they
        // are laid out.
        const std::function<void(QLayout&)> walk = [&](QLayout& layout) {
            for (int i = 0; i < layout.count(); ++i) {
                QLayoutItem* item = layout.itemAt(i);
                if (item->layout()) {
                    walk(*item->layout());
                    continue;
                }
                QWidget* w = item->widget();
                // An item with neither a layout nor a widget, such as a spacer, fails here. A
                // failed check returns from the lambda only, but the recorded failure still fails
                // the case.
                QVERIFY(w);
                if (auto* label = qobject_cast<QLabel*>(w))
                    order << label->text();
                else if (auto* b = qobject_cast<QPushButton*>(w))
                    order << b->text();
                else
                    order << QString::fromLatin1(w->metaObject()->className());
                // Each widget in the layout carries the font family passed to init().
                QCOMPARE(w->font().family(), fonts::usuzi_font().family());
            }
        };
        QVERIFY(dialog.layout());
        walk(*dialog.layout());
        QCOMPARE(order,
            (QStringList{
                "FOLDER NAME", "QLineEdit", "EXISTING FOLDERS", "QTreeView", "OK", "CANCEL"}));
    }
};

SORVEX_TEST_MAIN(test_save_dialog)
#include "test_save_dialog.moc"
