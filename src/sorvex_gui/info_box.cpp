/*
 * Drives two labels through three modes held in inner_state: defaults, a hover notification, and
 * an action that may show a spinning GIF in the upper label. A notification never displaces an
 * action, and finish restores the defaults only for the mode currently shown. The spinner is owned
 * here and lent to the upper label.
 */
#include "sorvex_gui/info_box.h"

#include "sorvex_gui/fonts.h"

#include <QLabel>
#include <QMovie>

info_box::info_box(
    QLabel* up, QLabel* down, const QString& default_up_text, const QString& default_down_text)
    : up(up)
    , down(down)
    , default_up_text(default_up_text)
    , default_down_text(default_down_text)
    , spinner(std::make_unique<QMovie>(QStringLiteral(":/Resources/loader.gif")))
{
    const QFont font = fonts::usuzi_font();
    up->setFont(font);
    down->setFont(font);
    down->setStyleSheet(QStringLiteral("color:rgb(45,204,211);"));
    up->setText(default_up_text);
    down->setText(default_down_text);
}

// The labels keep only a guarded pointer to the spinner, so it may go first.
info_box::~info_box() = default;

bool info_box::set_hover()
{
    // Returning false makes take_notification_action leave a running action's text untouched.
    if (inner_state == state::action)
        return false;
    inner_state = state::notification;
    up->show();
    down->show();
    return true;
}

void info_box::set_active()
{
    inner_state = state::action;
    up->show();
    down->show();
}

void info_box::take_notification_action(QString up_text, QString down_text)
{
    if (!set_hover())
        return;
    up->setText(up_text);
    down->setText(down_text);
}

void info_box::take_important_action(QString down_text, bool spin)
{
    set_active();
    if (spin) {
        up->setMovie(spinner.get());
        spinner->start();
    }
    down->setText(down_text);
}

void info_box::finish(state s)
{
    if (inner_state == state::action && s == state::action) {
        spinner->stop();
        // The upper label stays hidden, even after its default text is restored, until set_hover
        // or set_active shows it again.
        up->hide();
        up->clear();
    }
    if (s == inner_state) {
        inner_state = state::inactive;
        up->setText(default_up_text);
        down->setText(default_down_text);
    }
}

void info_box::big_down_text_size()
{
    down->setStyleSheet(QStringLiteral("Font:12pt;color:rgb(45,204,211);"));
}
