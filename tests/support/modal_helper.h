#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <functional>
#include <optional>

namespace sorvex_test {

// How a scripted box is answered.
class modal_answer {
public:
    // Clicks the button whose text is "OK" (or the box's Ok button).
    static modal_answer ok();
    // Clicks the button whose text is "NO" (or the box's No button).
    static modal_answer no();
    // Clicks the button with exactly this text.
    static modal_answer button(const QString& text);
    // Presses Escape in the box.
    static modal_answer escape();
    // Hands the box to `fill`, which types, picks and clicks whatever the
    // dialog needs and closes it (directly or by clicking its buttons).
    static modal_answer call(std::function<void(QWidget*)> fill);

    QString describe() const;
    // Carries the answer out; an empty string when it could, else why not.
    QString apply(QWidget* box) const;

private:
    enum class kind { button, escape, callback };
    kind kind_ = kind::button;
    QString button_text_;
    std::optional<int> standard_button_;
    std::function<void(QWidget*)> fill_;
};

// One expected box: the checks to make (any left out is not checked) and the
// answer to give.
class expected_box {
public:
    expected_box& title(const QString& t);
    expected_box& text(const QString& t);
    // The button texts in any order, e.g. {"OK", "NO"}.
    expected_box& buttons(const QStringList& b);
    // The class of the modal widget, e.g. "save_dialog" or "QMessageBox".
    expected_box& kind(const QString& class_name);
    expected_box& answer(modal_answer a);

    std::optional<QString> title_;
    std::optional<QString> text_;
    std::optional<QStringList> buttons_;
    std::optional<QString> class_name_;
    modal_answer answer_ = modal_answer::ok();
};

// A shorthand: expect().title("ERROR").text("...").buttons({"OK"}).answer(modal_answer::ok())
inline expected_box expect()
{
    return {};
}

// What the helper found on the screen.
struct seen_box {
    QString class_name;
    QString title;
    QString text; // a message box's text; empty for other dialogs
    QStringList buttons;
    QString answer;
};

// Answers modal boxes for a test. Arm it (construct it and script the boxes)
// before the click or the call that opens them; it watches
// QApplication::activeModalWidget() from every event loop, including the
// nested loops of boxes opened inside other boxes or inside signal handlers,
// checks each box against the next expected one, records it and answers it.
//
// A box that is still open after its answer (a dialog that refused the click,
// or stays open after a question on top of it) is the next box of the script.
//
// Nothing can hang: a box that does not come within the deadline, or a box
// that nobody expected, fails the run, and every open modal widget is closed
// (Escape first, then rejected) so the code under test returns.
// Check the outcome with SORVEX_VERIFY_MODALS(helper) (or wait()/ok()); a
// helper whose failures were never looked at fails the test when destroyed.
class modal_helper : public QObject {
public:
    explicit modal_helper(int deadline_ms = 5000);
    ~modal_helper() override;

    modal_helper& expect(expected_box box);

    // Runs the event loop until every expected box was answered or the
    // deadline passed; the result of ok().
    bool wait();
    // Every expected box came, matched and was answered, and nothing else was
    // seen.
    bool ok() const;
    // What went wrong, and what was seen, for the test's failure message.
    QString report() const;
    const QVector<seen_box>& seen() const { return seen_; }
    int pending() const { return expected_.size() - next_; }

    // Closes every modal widget that is open now (rejecting dialogs).
    static void close_all_modals();

private:
    void poll();
    void fail(const QString& why);
    void answer_now(QWidget* box, int index);

    QVector<expected_box> expected_;
    int next_ = 0;
    int unanswered_ = 0; // seen, answer not yet given
    QVector<seen_box> seen_;
    QStringList failures_;
    mutable bool checked_ = false;
    int deadline_ms_;
    qint64 waiting_since_ = 0;
    QPointer<QWidget> last_answered_;
    bool answer_given_ = false;
    QVector<QPointer<QWidget>> answered_boxes_;
    int answered_loop_level_ = 0;
    qint64 answered_at_ = 0;
    QTimer poller_;
};

} // namespace sorvex_test

#define SORVEX_VERIFY_MODALS(helper) QVERIFY2((helper).wait(), qPrintable((helper).report()))
