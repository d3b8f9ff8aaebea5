// Every text of the main window's two pages and of the dialogs fits the widget
// the form gives it, in the embedded font, and the message boxes that grow with
// their texts keep each line whole: nothing a user must read, the updater
// page's warnings least of all, is cut off. The forms' sizes and the
// texts are fixed; what makes them fit is the font. Each text is measured in
// its widget's own font (style sheets applied), laid out as the widget lays it
// out, against the widget's contents rectangle.
#include "test_main.h"

#include "app_fixture.h"
#include "sorvex_gui/backup_dialog.h"
#include "sorvex_gui/custom_dialog.h"
#include "sorvex_gui/fonts.h"
#include "sorvex_gui/path_combo_box.h"
#include "sorvex_gui/save_dialog.h"
#include "sorvex_gui/second_start.h"
#include "sorvex_gui/sorvex_gui.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtMath>

#include <cerrno>
#include <memory>

namespace {

// Empty when `needed` fits `room`, else both sizes.
QString compare(const QSizeF& needed, const QSize& room)
{
    if (needed.width() <= room.width() && needed.height() <= room.height())
        return {};
    return QStringLiteral("needs %1 x %2 of %3 x %4")
        .arg(qCeil(needed.width()))
        .arg(qCeil(needed.height()))
        .arg(room.width())
        .arg(room.height());
}

// Why `label`'s text does not fit it, or an empty string.
QString misfit(const QLabel& label)
{
    const int margin = label.margin();
    const QRect room = label.contentsRect().adjusted(margin, margin, -margin, -margin);
    if (label.textFormat() == Qt::RichText
        || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()))) {
        // As the label's own document lays it out: no margin of its own.
        QTextDocument document;
        document.setDefaultFont(label.font());
        document.setDocumentMargin(0);
        document.setHtml(label.text());
        if (label.wordWrap())
            document.setTextWidth(room.width());
        return compare(QSizeF(label.wordWrap() ? room.width() : document.idealWidth(),
                           document.size().height()),
            room.size());
    }
    const int flags = int(label.alignment()) | (label.wordWrap() ? Qt::TextWordWrap : 0);
    return compare(
        QFontMetrics(label.font()).boundingRect(room, flags, label.text()).size(), room.size());
}

// Why `button`'s caption does not fit inside its frame, or an empty string.
QString misfit(const QPushButton& button)
{
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    if (button.isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    if (button.autoDefault())
        option.features |= QStyleOptionButton::AutoDefaultButton;
    const QRect room
        = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    return compare(
        QFontMetrics(button.font()).size(Qt::TextShowMnemonic, button.text()), room.size());
}

// Why the text `box` shows does not fit the field the style draws it in, or
// an empty string. A box of port paths shows its own (shown_text); any other
// draws its current text whole, cut at the field's edge.
QString misfit(const QComboBox& box, const QString& text)
{
    QStyleOptionComboBox option;
    option.initFrom(&box);
    option.editable = box.isEditable();
    option.frame = box.hasFrame();
    const QRect field = box.style()->subControlRect(
        QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box);
    // A pixel in from each side, as the style draws it.
    return compare(QFontMetrics(box.font()).size(0, text), field.adjusted(1, 0, -1, 0).size());
}

QString describe(const QWidget& widget, const QString& text, const QString& misfit)
{
    const QString name = widget.objectName().isEmpty()
        ? QString::fromLatin1(widget.metaObject()->className())
        : widget.objectName();
    return QStringLiteral("%1 \"%2\" (%3 pt): %4")
        .arg(name, QString(text).replace('\n', QLatin1String("\\n")))
        .arg(widget.font().pointSizeF())
        .arg(misfit);
}

// Every widget of `Kind` with a text that `top` shows now: its text goes to
// `shown`, and why it does not fit, when it does not, to `misfits`.
template <typename Kind>
void measure_all(const QWidget& top, QStringList& shown, QStringList& misfits)
{
    for (const Kind* widget : top.findChildren<Kind*>()) {
        if (!widget->isVisible() || widget->text().isEmpty())
            continue;
        shown << widget->text();
        if (const QString why = misfit(*widget); !why.isEmpty())
            misfits << describe(*widget, widget->text(), why);
    }
}

// Why each label and button that `top` shows does not fit, for those that do
// not. `shown` collects their texts.
QStringList misfits_in(const QWidget& top, QStringList& shown)
{
    QStringList misfits;
    measure_all<QLabel>(top, shown, misfits);
    measure_all<QPushButton>(top, shown, misfits);
    for (const QComboBox* box : top.findChildren<QComboBox*>()) {
        const auto* paths = qobject_cast<const path_combo_box*>(box);
        const QString text = paths ? paths->shown_text() : box->currentText();
        if (!box->isVisible() || text.isEmpty())
            continue;
        shown << text;
        if (const QString why = misfit(*box, text); !why.isEmpty())
            misfits << describe(*box, text, why);
    }
    return misfits;
}

// The view draws an item's text as one line of the item's font, centred in the
// row and clipped to it. Why the ink of `text` in `item`'s row would be cut,
// or an empty string.
QString row_misfit(const QTreeWidget& tree, QTreeWidgetItem& item, const QString& text)
{
    const QRect row = tree.visualItemRect(&item);
    const QVariant font_role = item.data(0, Qt::FontRole);
    const QFont font
        = font_role.isValid() ? font_role.value<QFont>().resolve(tree.font()) : tree.font();
    const QFontMetricsF metrics(font);
    const int line = qCeil(metrics.ascent() + metrics.descent());
    const int top = row.top() + row.height() / 2 - line / 2;
    const QRectF ink = metrics.tightBoundingRect(text).translated(0, top + metrics.ascent());
    if (ink.top() >= row.top() && ink.bottom() <= row.top() + row.height())
        return {};
    return QStringLiteral("%1 \"%2\": ink from %3 to %4, row from %5 to %6")
        .arg(tree.objectName(), text)
        .arg(ink.top())
        .arg(ink.bottom())
        .arg(row.top())
        .arg(row.top() + row.height());
}

// A text on one line, to name a row of a table.
QByteArray row_name(const char* text)
{
    return QByteArray(text).replace('\n', " / ");
}

// A lock file's path as long as a home folder on an external drive makes it.
QString long_lock_file()
{
    return QStringLiteral("/media/a.musician.with.a.long.name/ExternalDriveWithALongLabel/"
                          "home-folder-kept-from-2024/.local/share/sorvex_gui/Sorvex Preset "
                          "Manager/running.lock");
}

// The emulator's line as a checkout's build offers it: a port named by a
// path longer than the backup dialog's port box.
const QString long_port_path
    = QStringLiteral("/home/musician/src/sorvex-preset-manager/build-relwithdebinfo/emulator-line");

// What the updater page's pointer rests on, if anything.
enum class hover { none, backup, update, restore };

// Every printable ASCII character: names of sets, banks and presets are drawn
// from them.
QString printable_ascii()
{
    QString all;
    for (char c = 0x21; c < 0x7F; ++c)
        all += QLatin1Char(c);
    return all;
}

} // namespace

Q_DECLARE_METATYPE(hover)

class test_text_fit : public QObject {
    Q_OBJECT

    std::unique_ptr<sorvex_gui> window;

    template <typename T> T* in_window(const char* name)
    {
        return window->findChild<T*>(QLatin1String(name));
    }

    void show_page(bool updater)
    {
        auto* pages = in_window<QStackedWidget>("pages");
        if ((pages->currentIndex() == 1) != updater)
            in_window<QPushButton>("button_toggler")->click();
        QCOMPARE(pages->currentIndex(), updater ? 1 : 0);
    }

private slots:
    void initTestCase()
    {
        // The macOS flavour finds no shipped sets beside a test program; this
        // gives both flavours the same library and working directory.
        app_fixture::seed_shipped_sets();
        // A desktop's default size (Windows', and X11's without a desktop
        // theme), which the trees' font takes: the offscreen platform's 12
        // points are no desktop's.
        QFont desktop = QApplication::font();
        desktop.setPointSize(9);
        QApplication::setFont(desktop);
        window = std::make_unique<sorvex_gui>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* toggler = in_window<QPushButton>("button_toggler");
        QTRY_VERIFY_WITH_TIMEOUT(toggler->isEnabled(), 20000);
        QVERIFY2(!fonts::usuzi().family.isEmpty(), "the embedded font did not load");
    }

    void cleanupTestCase() { window.reset(); }

    void window_texts_fit_data()
    {
        QTest::addColumn<bool>("updater");
        QTest::addColumn<hover>("pointer");
        QTest::addColumn<QString>("shows");
        QTest::newRow("editor page") << false << hover::none << "UPDATE TO V3";
        QTest::newRow("updater page") << true << hover::none << "OVER EACH BUTTON";
        QTest::newRow("updater page, BACKUP help")
            << true << hover::backup << "DO NOT UNPLUG SORVEX!";
        QTest::newRow("updater page, UPDATE help") << true << hover::update << "BEFORE UPDATING!";
        QTest::newRow("updater page, RESTORE help")
            << true << hover::restore << "3. THEN PRESS RESTORE";
    }

    // The buttons, the status bar and the updater page's help: its user guide
    // and the help shown while the pointer rests on each of its buttons.
    void window_texts_fit()
    {
        QFETCH(bool, updater);
        QFETCH(hover, pointer);
        QFETCH(QString, shows);
        show_page(updater);
        const char* const buttons[]
            = {nullptr, "button_backup2", "button_firmware", "button_send2"};
        QWidget* hovered
            = pointer == hover::none ? nullptr : in_window<QWidget>(buttons[int(pointer)]);
        if (hovered) {
            QEvent enter(QEvent::Enter);
            QCoreApplication::sendEvent(hovered, &enter);
        }
        QStringList shown;
        const QStringList misfits = misfits_in(*window, shown);
        if (hovered) {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(hovered, &leave);
        }
        QVERIFY2(shown.filter(shows).size() == 1, qPrintable(shown.join(" | ")));
        QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join('\n')));
    }

    void dialog_texts_fit_data()
    {
        QTest::addColumn<QString>("shows");
        QTest::newRow("port chooser") << "SELECT SORVEX'S PORT";
        QTest::newRow("backup dialog") << "EXISTING FOLDERS";
        QTest::newRow("save dialog") << "EXISTING FOLDERS";
        QTest::newRow("second start box")
            << "SORVEX MANAGER IS ALREADY RUNNING\nUSE THE WINDOW THAT IS OPEN\nIT HOLDS THE LOCK "
               "FILE\n"
                + long_lock_file();
        QTest::newRow("box of a start that cannot lock")
            << "SORVEX MANAGER CANNOT START\nCANNOT TAKE THE LOCK FILE\n" + long_lock_file()
                + "\nPERMISSION DENIED";
        // A port named by a long path, as the emulator's line in a checkout
        // is, first in the backup dialog's narrow port box; and the failure
        // boxes that name it, or say what a backup kept or why an update
        // failed.
        QTest::newRow("backup dialog, a long port path") << "EXISTING FOLDERS";
        QTest::newRow("failure box, no answer from a long port path")
            << "ERROR BACKUP FAILED\nNO ANSWER FROM " + long_port_path;
        QTest::newRow("failure box, presets kept in a set")
            << "ERROR BACKUP FAILED\n255 PRESETS KEPT IN 05-Mar-2021(14 07)";
        QTest::newRow("failure box, presets kept in a dated folder")
            << "BACKUP FAILED\nTHE ANSWER OF SORVEX DID NOT END\n255 PRESETS KEPT IN "
               "24_05_01_10_00";
        QTest::newRow("failure box, a wrong checksum")
            << "UPDATE FAILED\nTHE FIRMWARE'S CHECKSUM IS WRONG";
        QTest::newRow("failure box, a malformed image")
            << "UPDATE FAILED\nTHE FIRMWARE IMAGE IS MALFORMED";
    }

    void dialog_texts_fit()
    {
        QFETCH(QString, shows);
        const QString dialog = QString::fromLatin1(QTest::currentDataTag());
        const QStringList ports = dialog.endsWith(QLatin1String("a long port path"))
            ? QStringList{long_port_path, QStringLiteral("ttyS0")}
            : QStringList{QStringLiteral("ttyUSB0"), QStringLiteral("ttyS0")};
        std::unique_ptr<QDialog> shown_dialog;
        // The boxes of a start that cannot hold the folders are their own.
        const bool another_copy = dialog == QLatin1String("second start box");
        second_start notice(
            {another_copy ? run_lock::outcome::another_copy_runs : run_lock::outcome::cannot_lock,
                long_lock_file(), another_copy ? 0 : EACCES});
        QDialog* box = nullptr;
        if (another_copy || dialog == QLatin1String("box of a start that cannot lock")) {
            box = notice.make_box();
        } else if (dialog.startsWith(QLatin1String("failure box"))) {
            shown_dialog.reset(window->message_box_core(QStringLiteral("ERROR"), shows, QString()));
        } else if (dialog == QLatin1String("port chooser")) {
            auto chooser = std::make_unique<custom_dialog>(window.get());
            chooser->init(QString(), ports, fonts::usuzi_font());
            shown_dialog = std::move(chooser);
        } else if (dialog.startsWith(QLatin1String("backup dialog"))) {
            shown_dialog = std::make_unique<backup_dialog>(QString(), window.get(), ports);
        } else {
            auto save = std::make_unique<save_dialog>(window.get());
            save->init(fonts::usuzi_font());
            shown_dialog = std::move(save);
        }
        if (!box)
            box = shown_dialog.get();
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QStringList shown;
        const QStringList misfits = misfits_in(*box, shown);
        QVERIFY2(shown.contains(shows), qPrintable(shown.join(" | ")));
        QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join('\n')));
    }

    void workflow_texts_fit_data()
    {
        QTest::addColumn<bool>("updater");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        const char* const status[] = {"RECEIVING PRESET:\n256/256", "SENDING PRESET:\n256/256",
            "PREPARING PRESETS", "SAVING PRESETS...", "CHARACTER OUT OF BOUNDS\nOR INVALID",
            "NOTHING CHANGED:\nTHE ITEM IS GONE"};
        for (const char* text : status)
            QTest::addRow("status: %s", row_name(text).constData()) << false << "label" << text;
        const char* const results[] = {"WORK IN PROGRESS\n256/256", "FIRMWARE\nUPDATING",
            "BACKUP SUCCEEDED", "ERROR\nBACKUP FAILED", "BACKUP CANCELED", "ERROR\nSEND FAILED",
            "ERROR\nRESTORE TERMINATED", "RESTORE SUCCEEDED", "UPDATE FAILED"};
        for (const char* text : results)
            QTest::addRow("updater box: %s", row_name(text).constData())
                << true << "active_info_text" << text;
    }

    // The progress and result texts of the transfers, in the status bar and in
    // the updater page's information box.
    void workflow_texts_fit()
    {
        QFETCH(bool, updater);
        QFETCH(QString, label);
        QFETCH(QString, text);
        show_page(updater);
        auto* shown = window->findChild<QLabel*>(label);
        QVERIFY(shown);
        const QString before = shown->text();
        shown->setText(text);
        const QString why = misfit(*shown);
        shown->setText(before);
        QVERIFY2(why.isEmpty(), qPrintable(describe(*shown, text, why)));
    }

    void box_texts_fit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("question");
        const char* const closing[] = {"BACKUP IN PROGRESS", "WORK IN PROGRESS",
            "RESTORE IN PROGRESS", "THE WORKING DIRECTORY HAS CHANGES",
            "BACKUP IN PROGRESS\nTHE WORKING DIRECTORY HAS CHANGES"};
        for (const char* what : closing)
            QTest::addRow("closing: %s", row_name(what).constData())
                << QString::fromLatin1(what) + QStringLiteral("\nARE YOU SURE YOU WANT TO QUIT?")
                << true;
        // The widest slot and the widest start of a name.
        const QString too_large
            = QStringLiteral("\nPRESET 256 \"WWWWWWWWWWWW...\"\nIS TOO LARGE FOR A PRESET FILE");
        for (const char* failed : {"SAVE FAILED", "SEND FAILED"})
            QTest::addRow("%s: a preset too large", failed)
                << QString::fromLatin1(failed) + too_large << false;
    }

    // The questions that closing the window asks, and the boxes that name a
    // preset too large to write: every line of their text on a line of its
    // own, and the box no wider than the window.
    void box_texts_fit()
    {
        QFETCH(QString, text);
        QFETCH(bool, question);
        const std::unique_ptr<QMessageBox> box(
            window->message_box_core(QString(), text, QString()));
        if (question)
            box->setStandardButtons(QMessageBox::Ok | QMessageBox::No);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        // A box grows with its text only so far; past that, it breaks lines.
        const QFontMetrics metrics(label->font());
        QStringList broken;
        for (const QString& line : text.split('\n')) {
            if (metrics.horizontalAdvance(line) > label->contentsRect().width())
                broken << line;
        }
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join(" | ")));
        QStringList shown;
        const QStringList misfits = misfits_in(*box, shown);
        QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join('\n')));
        QVERIFY(box->width() <= window->width());
    }

    void list_rows_keep_their_glyphs_data()
    {
        QTest::addColumn<QString>("list");
        QTest::newRow("PC") << "list_pc";
        QTest::newRow("working directory") << "list_wd";
    }

    // The library's and the working directory's rows are 12 pixels high
    // whatever the font (the device list's rows take the font's height): a
    // set, a bank and a preset row each keep the ascenders and descenders of
    // any name, the first row under the header included.
    void list_rows_keep_their_glyphs()
    {
        QFETCH(QString, list);
        show_page(false);
        auto* tree = window->findChild<QTreeWidget*>(list);
        QVERIFY(tree);
        QTreeWidgetItem* set = tree->topLevelItem(0);
        QVERIFY(set && set->childCount() > 0 && set->child(0)->childCount() > 0);
        tree->expandItem(set);
        tree->expandItem(set->child(0));
        tree->doItemsLayout();
        QCOMPARE(tree->visualItemRect(set).top(), 0);
        QStringList misfits;
        for (QTreeWidgetItem* row : {set, set->child(0), set->child(0)->child(0)}) {
            QCOMPARE(tree->visualItemRect(row).height(), 12);
            for (const QString& text : {row->text(0), printable_ascii()}) {
                if (const QString misfit = row_misfit(*tree, *row, text); !misfit.isEmpty())
                    misfits << misfit;
            }
        }
        QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join('\n')));
    }
};

SORVEX_TEST_MAIN(test_text_fit)
#include "test_text_fit.moc"
