// Renaming a preset in the working directory: the name rule, the upper-case
// display, the notices in the status label, what is written back and the
// record of the user's rename.
#include "test_main.h"

#include "form_host.h"
#include "sorvex_gui/editable_mask_delegate.h"

#include <QLineEdit>
#include <QSignalSpy>

namespace {

// The notice the label shows when a typed character is refused. It is compared exactly, as are
// both style sheets below.
const QString refused_text = QStringLiteral("CHARACTER OUT OF BOUNDS\nOR INVALID");
// The two sheets differ only in the text colour. They are compared as whole strings, so any change
// to the label's sheets must be repeated here.
const QString refused_sheet
    = QStringLiteral("QLabel { background-color : rgd(255,215,0); color : rgb(209, 42, 42); }");
const QString accepted_sheet
    = QStringLiteral("QLabel { background-color : rgd(255,215,0); color : rgb(45,204,211); }");

// Preset items of the working directory: Selectable, Editable, DragEnabled,
// Enabled.
constexpr int preset_flags = 39;

// The editor is a child of the viewport only while a cell is being edited. findChild gives null
// once it has closed, which the tests read as the editor being closed.
QLineEdit* open_editor(QTreeWidget* tree)
{
    return tree->viewport()->findChild<QLineEdit*>();
}

// The centre of the item's rectangle is meaningful only once the tree is expanded and shown, which
// the test does before the first call.
void double_click(QTreeWidget* tree, QTreeWidgetItem* item)
{
    // What a platform delivers for a double click.
    const QPoint at = tree->visualItemRect(item).center();
    QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

// QTest data columns and QFETCH need this enum registered as a metatype.
Q_DECLARE_METATYPE(QValidator::State)

class test_name_editing : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the typed text, the verdict and the text after validate(). validate()
    // upper-cases the text even when it refuses it, as the accented rows show.
    void name_rule_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QValidator::State>("verdict");
        QTest::addColumn<QString>("shown");

        const auto ok = QValidator::Acceptable;
        const auto refused = QValidator::Invalid;
        QTest::newRow("lower case with a blank") << "lead 1" << ok << "LEAD 1";
        QTest::newRow("abc") << "abc" << ok << "ABC";
        // Seven characters is the longest accepted name; the eight-character row is refused.
        QTest::newRow("seven characters") << "lead 12" << ok << "LEAD 12";
        QTest::newRow("one character") << "x" << ok << "X";
        // Empty is Intermediate, not Invalid, so it counts as accepted for the signals.
        QTest::newRow("empty") << "" << QValidator::Intermediate << "";
        QTest::newRow("signs") << "#? /-+%" << ok << "#? /-+%";
        QTest::newRow("dot, underscore, backslash, digits") << "._\\09Az" << ok << "._\\09AZ";
        QTest::newRow("tab counts as white space") << "A\tB" << ok << "A\tB";
        QTest::newRow("eight characters") << "LEAD 123" << refused << "LEAD 123";
        QTest::newRow("exclamation mark") << "HI!" << refused << "HI!";
        QTest::newRow("comma") << "A,B" << refused << "A,B";
        QTest::newRow("apostrophe") << "DON'T" << refused << "DON'T";
        QTest::newRow("accented e")
            << QString::fromUtf8("caf\xc3\xa9") << refused << QString::fromUtf8("CAF\xc3\x89");
        QTest::newRow("umlaut") << QString::fromUtf8("\xc3\xa4") << refused
                                << QString::fromUtf8("\xc3\x84");
        QTest::newRow("colon") << "A:B" << refused << "A:B";
        QTest::newRow("asterisk") << "A*" << refused << "A*";
    }

    // validate() changes text in place. Each call emits exactly one of invalid_char or valid_char,
    // depending on whether the verdict is Invalid.
    void name_rule()
    {
        QFETCH(QString, typed);
        QFETCH(QValidator::State, verdict);
        QFETCH(QString, shown);
        informative_validator validator(
            QRegExp(editable_mask_delegate::name_rule(), Qt::CaseSensitive), nullptr);
        QSignalSpy refused(&validator, &informative_validator::invalid_char);
        QSignalSpy accepted(&validator, &informative_validator::valid_char);
        QString text = typed;
        int pos = 0;
        QCOMPARE(validator.validate(text, pos), verdict);
        QCOMPARE(text, shown);
        QCOMPARE(refused.count(), verdict == QValidator::Invalid ? 1 : 0);
        QCOMPARE(accepted.count(), verdict == QValidator::Invalid ? 0 : 1);
    }

    void renaming_in_the_working_directory()
    {
        form_host host;
        lists::drag_list* wd = host.ui.list_wd;
        QLabel* label = host.ui.label;
        // The delegate is given the label it writes its notices to.
        editable_mask_delegate delegate(*label);
        wd->setItemDelegate(&delegate);

        auto* bank_set = new QTreeWidgetItem(wd, QStringList{QStringLiteral("TEMPORARY")});
        auto* bank = new QTreeWidgetItem(bank_set, QStringList{QStringLiteral("BANK A")});
        // Without ItemIsEditable the bank opens no editor. The bank set keeps QTreeWidgetItem's
        // default flags, which lack it too.
        bank->setFlags(Qt::ItemIsSelectable | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled);
        QTreeWidgetItem* presets[4];
        const char* names[] = {"PAD 1", "BASS 2", "LONGNAME9", "KEEP"};
        for (int i = 0; i < 4; ++i) {
            presets[i] = new QTreeWidgetItem(bank, QStringList{QString::fromLatin1(names[i])});
            presets[i]->setFlags(Qt::ItemFlags(preset_flags));
        }
        wd->expandAll();
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QSignalSpy renamed(&delegate, &editable_mask_delegate::renamed);
        const auto is_renamed = [&](int i) { return lists::list_helper::is_renamed(*presets[i]); };

        // Banks and the bank set are not editable.
        double_click(wd, bank);
        double_click(wd, bank_set);
        // A fixed wait is used here because the check is for an editor that must not appear, which
        // QTRY cannot prove.
        QTest::qWait(50);
        QVERIFY(!open_editor(wd));

        // Type a new name: shown in upper case, notice cleared.
        double_click(wd, presets[0]);
        QTRY_VERIFY(open_editor(wd));
        QLineEdit* editor = open_editor(wd);
        // The accessible name tells the delegate's editor apart from any other line edit.
        QCOMPARE(editor->accessibleName(), QStringLiteral("wd_line_edit"));
        QCOMPARE(editor->text(), QStringLiteral("PAD 1"));
        // Selecting first makes the typed keys replace PAD 1, and the lower-case keys arrive
        // upper-cased through the validator.
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("lead 1"));
        QCOMPARE(editor->text(), QStringLiteral("LEAD 1"));
        // An accepted change sets the label to a single blank with the accepted sheet.
        QCOMPARE(label->text(), QStringLiteral(" "));
        QCOMPARE(label->styleSheet(), accepted_sheet);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(presets[0]->text(0), QStringLiteral("LEAD 1"));
        QTRY_VERIFY(!open_editor(wd));
        // The item records the user's rename, and the delegate says so.
        QVERIFY(is_renamed(0));
        QCOMPARE(renamed.count(), 1);

        // The name it shows, committed again, is no rename.
        double_click(wd, presets[3]);
        QTRY_VERIFY(open_editor(wd));
        QTest::keyClick(open_editor(wd), Qt::Key_Return);
        QTRY_VERIFY(!open_editor(wd));
        QCOMPARE(presets[3]->text(0), QStringLiteral("KEEP"));
        QVERIFY(!is_renamed(3));
        QCOMPARE(renamed.count(), 1);

        // An eighth character and a character outside the set are refused,
        // and the notice stays until an accepted change.
        double_click(wd, presets[1]);
        QTRY_VERIFY(open_editor(wd));
        editor = open_editor(wd);
        editor->selectAll();
        // bass 22 fills all seven places, so the X is an eighth character and is dropped.
        // Backspace then frees a place, but ! is outside the set, so the notice stays until the 3
        // is accepted.
        QTest::keyClicks(editor, QStringLiteral("bass 22"));
        QTest::keyClick(editor, Qt::Key_X);
        QCOMPARE(editor->text(), QStringLiteral("BASS 22"));
        QCOMPARE(label->text(), refused_text);
        QCOMPARE(label->styleSheet(), refused_sheet);
        QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClick(editor, Qt::Key_Exclam);
        QCOMPARE(editor->text(), QStringLiteral("BASS 2"));
        QCOMPARE(label->text(), refused_text);
        QTest::keyClick(editor, Qt::Key_3);
        QCOMPARE(label->text(), QStringLiteral(" "));
        // Enter commits the same way Return does.
        QTest::keyClick(editor, Qt::Key_Enter);
        QTRY_COMPARE(presets[1]->text(0), QStringLiteral("BASS 23"));
        QVERIFY(is_renamed(1));
        QCOMPARE(renamed.count(), 2);

        // An empty name is never written back.
        double_click(wd, presets[0]);
        QTRY_VERIFY(open_editor(wd));
        editor = open_editor(wd);
        editor->selectAll();
        // An empty field is Intermediate, so the label is cleared rather than showing the notice.
        // Yet Return writes nothing and the editor stays open, which is why the same editor still
        // takes the Escape.
        QTest::keyClick(editor, Qt::Key_Delete);
        QCOMPARE(editor->text(), QString());
        QCOMPARE(label->text(), QStringLiteral(" "));
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::qWait(20);
        QCOMPARE(presets[0]->text(0), QStringLiteral("LEAD 1"));
        QTest::keyClick(editor, Qt::Key_Escape);
        QTRY_VERIFY(!open_editor(wd));
        QCOMPARE(presets[0]->text(0), QStringLiteral("LEAD 1"));

        // A name from a file that is too long to type: the line edit lets it
        // change while it stays too long (it was never acceptable), shows the
        // notice and writes nothing back until the name fits.
        double_click(wd, presets[2]);
        QTRY_VERIFY(open_editor(wd));
        editor = open_editor(wd);
        // end(false) puts the cursor after the ninth character without selecting. Backspace leaves
        // eight, still one too many, so the notice stays and Return writes nothing.
        editor->end(false);
        QTest::keyClick(editor, Qt::Key_Backspace);
        QCOMPARE(editor->text(), QStringLiteral("LONGNAME"));
        QCOMPARE(label->text(), refused_text);
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::qWait(20);
        QCOMPARE(presets[2]->text(0), QStringLiteral("LONGNAME9"));
        QVERIFY(!is_renamed(2));
        // Replacing the whole text with five characters makes it acceptable, clears the notice and
        // lets Return write SHORT and mark the item.
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("short"));
        QCOMPARE(label->text(), QStringLiteral(" "));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(presets[2]->text(0), QStringLiteral("SHORT"));
        QVERIFY(is_renamed(2));
        // Three renames so far: LEAD 1, BASS 23 and SHORT. The KEEP commit and the empty commit
        // added none.
        QCOMPARE(renamed.count(), 3);
    }
};

SORVEX_TEST_MAIN(test_name_editing)
#include "test_name_editing.moc"
