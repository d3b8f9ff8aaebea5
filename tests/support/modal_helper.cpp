#include "modal_helper.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QtTest>

namespace sorvex_test {

namespace {

qint64 now_ms()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QList<QAbstractButton*> buttons_of(QWidget* box)
{
    if (auto* message = qobject_cast<QMessageBox*>(box))
        return message->buttons();
    QList<QAbstractButton*> found;
    for (QPushButton* b : box->findChildren<QPushButton*>()) {
        if (!b->isHidden())
            found.append(b);
    }
    return found;
}

// "&No" reads "No": the ampersand only marks the keyboard shortcut.
QString shown_text(const QAbstractButton* b)
{
    QString text = b->text();
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&'))
            text.remove(i, 1);
    }
    return text;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

modal_answer modal_answer::ok()
{
    modal_answer a;
    a.button_text_ = QStringLiteral("OK");
    a.standard_button_ = QMessageBox::Ok;
    return a;
}

modal_answer modal_answer::no()
{
    modal_answer a;
    a.button_text_ = QStringLiteral("NO");
    a.standard_button_ = QMessageBox::No;
    return a;
}

modal_answer modal_answer::button(const QString& text)
{
    modal_answer a;
    a.button_text_ = text;
    return a;
}

modal_answer modal_answer::escape()
{
    modal_answer a;
    a.kind_ = kind::escape;
    return a;
}

modal_answer modal_answer::call(std::function<void(QWidget*)> fill)
{
    modal_answer a;
    a.kind_ = kind::callback;
    a.fill_ = std::move(fill);
    return a;
}

QString modal_answer::describe() const
{
    switch (kind_) {
    case kind::escape:
        return QStringLiteral("Escape");
    case kind::callback:
        return QStringLiteral("callback");
    case kind::button:
        break;
    }
    return QStringLiteral("\"%1\"").arg(button_text_);
}

QString modal_answer::apply(QWidget* box) const
{
    switch (kind_) {
    case kind::escape:
        QTest::keyClick(box, Qt::Key_Escape);
        return {};
    case kind::callback:
        fill_(box);
        return {};
    case kind::button:
        break;
    }
    QAbstractButton* target = nullptr;
    for (QAbstractButton* b : buttons_of(box)) {
        if (shown_text(b) == button_text_)
            target = b;
    }
    if (!target && standard_button_) {
        if (auto* message = qobject_cast<QMessageBox*>(box))
            target = message->button(QMessageBox::StandardButton(*standard_button_));
    }
    if (!target)
        return QStringLiteral("it has no button %1").arg(describe());
    target->click();
    return {};
}

expected_box& expected_box::title(const QString& t)
{
    title_ = t;
    return *this;
}

expected_box& expected_box::text(const QString& t)
{
    text_ = t;
    return *this;
}

expected_box& expected_box::buttons(const QStringList& b)
{
    buttons_ = b;
    return *this;
}

expected_box& expected_box::kind(const QString& class_name)
{
    class_name_ = class_name;
    return *this;
}

expected_box& expected_box::answer(modal_answer a)
{
    answer_ = std::move(a);
    return *this;
}

modal_helper::modal_helper(int deadline_ms)
    : deadline_ms_(deadline_ms)
    , waiting_since_(now_ms())
{
    poller_.setInterval(10);
    connect(&poller_, &QTimer::timeout, this, &modal_helper::poll);
    poller_.start();
}

modal_helper::~modal_helper()
{
    poller_.stop();
    // Whatever is still open would block the next test.
    if (QApplication::activeModalWidget()) {
        fail(QStringLiteral("a modal widget was still open when the helper went away"));
        close_all_modals();
    }
    if (!checked_ && !ok())
        QTest::qFail(qPrintable(report()), __FILE__, __LINE__);
}

modal_helper& modal_helper::expect(expected_box box)
{
    if (next_ == expected_.size())
        waiting_since_ = now_ms();
    expected_.append(std::move(box));
    return *this;
}

bool modal_helper::wait()
{
    QElapsedTimer guard;
    guard.start();
    const qint64 limit = qint64(deadline_ms_) * (expected_.size() - next_ + 1);
    // Never asleep while waiting: the code under test may be exchanging
    // messages with a device, and each exchange would otherwise wait for the
    // end of a sleep. The poller wakes the loop at least every 10 ms.
    while ((next_ < expected_.size() || unanswered_ > 0) && guard.elapsed() < limit) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Give the last answered box's loop the chance to end.
    QCoreApplication::processEvents();
    return ok();
}

bool modal_helper::ok() const
{
    checked_ = true;
    return failures_.isEmpty() && next_ == expected_.size() && unanswered_ == 0;
}

QString modal_helper::report() const
{
    checked_ = true;
    QStringList lines = failures_;
    if (next_ < expected_.size())
        lines << QStringLiteral("%1 expected box(es) never came").arg(expected_.size() - next_);
    lines << QStringLiteral("seen:");
    for (const seen_box& s : seen_)
        lines << QStringLiteral("  %1 title \"%2\" text \"%3\" buttons {%4} answered %5")
                     .arg(s.class_name, s.title, s.text, s.buttons.join(QStringLiteral(", ")),
                         s.answer);
    return lines.join(QLatin1Char('\n'));
}

void modal_helper::close_all_modals()
{
    // Escape first, as a user would: a message box then takes its escape
    // button. A widget that refuses to close must not make this loop for ever.
    for (int round = 0; round < 50; ++round) {
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            return;
        QTest::keyClick(w, Qt::Key_Escape);
        if (QApplication::activeModalWidget() != w)
            continue;
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
        else
            w->close();
        if (QApplication::activeModalWidget() == w)
            w->hide();
    }
}

void modal_helper::fail(const QString& why)
{
    failures_ << why;
    checked_ = false;
}

void modal_helper::poll()
{
    QWidget* box = QApplication::activeModalWidget();

    // A box counts as answered until something else was seen in its place
    // or its answer has been given and it is still there: a dialog that stays
    // open (after a click that it refuses, or after a question on top of it
    // was answered) is the next box of the script.
    // A dialog answered earlier shows through while the loop of a box opened
    // on top of it unwinds (its answer may yet hide the dialog too): it is
    // judged again only once that loop has returned.
    if (box && box != last_answered_ && answered_boxes_.contains(box)
        && QThread::currentThread()->loopLevel() >= answered_loop_level_)
        return;
    if (box != last_answered_)
        last_answered_ = nullptr;
    const bool stayed_open = box && box == last_answered_ && answer_given_;
    if (box && box == last_answered_ && !answer_given_) {
        if (now_ms() - answered_at_ > deadline_ms_) {
            fail(QStringLiteral("the answer to \"%1\" was never given").arg(box->windowTitle()));
            close_all_modals();
        }
        return;
    }
    last_answered_ = nullptr;

    if (!box) {
        if (next_ < expected_.size() && now_ms() - waiting_since_ > deadline_ms_) {
            fail(QStringLiteral("expected box %1 did not come within %2 ms")
                     .arg(next_ + 1)
                     .arg(deadline_ms_));
            // Later boxes would wait for it: give up on the rest of the script.
            next_ = expected_.size();
        }
        return;
    }

    seen_box s;
    s.class_name = QString::fromLatin1(box->metaObject()->className());
    s.title = box->windowTitle();
    if (auto* message = qobject_cast<QMessageBox*>(box))
        s.text = message->text();
    for (QAbstractButton* b : buttons_of(box))
        s.buttons << shown_text(b);

    if (next_ >= expected_.size()) {
        s.answer = QStringLiteral("closed: not expected");
        seen_.append(s);
        fail(QStringLiteral("unexpected %1 \"%2\": \"%3\"%4")
                 .arg(s.class_name, s.title, s.text,
                     stayed_open ? QStringLiteral(" (it stayed open after its answer)")
                                 : QString()));
        close_all_modals();
        return;
    }

    const int index = next_++;
    const expected_box& e = expected_[index];
    const QString which = QStringLiteral("box %1").arg(index + 1);
    if (e.class_name_ && *e.class_name_ != s.class_name)
        fail(QStringLiteral("%1: class %2, expected %3").arg(which, s.class_name, *e.class_name_));
    if (e.title_ && *e.title_ != s.title)
        fail(QStringLiteral("%1: title \"%2\", expected \"%3\"").arg(which, s.title, *e.title_));
    if (e.text_ && *e.text_ != s.text)
        fail(QStringLiteral("%1: text \"%2\", expected \"%3\"").arg(which, s.text, *e.text_));
    if (e.buttons_ && sorted(*e.buttons_) != sorted(s.buttons))
        fail(QStringLiteral("%1: buttons {%2}, expected {%3}")
                 .arg(which, s.buttons.join(QStringLiteral(", ")),
                     e.buttons_->join(QStringLiteral(", "))));
    s.answer = e.answer_.describe();
    seen_.append(s);

    last_answered_ = box;
    answer_given_ = false;
    answered_at_ = now_ms();
    waiting_since_ = answered_at_;
    // Answer from a fresh event: an answer that opens the next box runs that
    // box's modal loop, and this poller must keep running inside it.
    ++unanswered_;
    QPointer<QWidget> target(box);
    QTimer::singleShot(0, this, [this, target, index] {
        --unanswered_;
        if (!target) {
            fail(QStringLiteral("box %1 went away before it was answered").arg(index + 1));
            return;
        }
        answer_now(target, index);
    });
}

void modal_helper::answer_now(QWidget* box, int index)
{
    answered_boxes_.append(box);
    answered_loop_level_ = QThread::currentThread()->loopLevel();
    // A copy: the answer may script more boxes while it runs.
    const modal_answer answer = expected_[index].answer_;
    const QString error = answer.apply(box);
    if (box == last_answered_)
        answer_given_ = true;
    if (!error.isEmpty()) {
        fail(QStringLiteral("box %1 could not be answered: %2").arg(index + 1).arg(error));
        close_all_modals();
    }
}

} // namespace sorvex_test
