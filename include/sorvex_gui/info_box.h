#pragma once

#include <QString>

#include <memory>

class QLabel;
class QMovie;

// Drives a pair of labels of the main window: a heading (or the spinner) above
// and a text below. An action (a running transfer) wins over a notification
// (hover help or a result text) until it is finished; finishing a state puts
// the default texts back.
class info_box {
public:
    enum class state { action = 0, notification = 1, inactive = 2 };

    // Neither label is owned; both must outlive the box's last call.
    info_box(
        QLabel* up, QLabel* down, const QString& default_up_text, const QString& default_down_text);
    ~info_box();

    info_box(const info_box&) = delete;
    info_box& operator=(const info_box&) = delete;

    // Shows the two texts unless an action runs.
    void take_notification_action(QString up_text, QString down_text);
    // Starts an action: the spinner plays in the upper label when `spin`.
    void take_important_action(QString down_text, bool spin);
    // Ends `s` if it is the current state; otherwise does nothing.
    void finish(state s);
    // The lower label's text at 12 points.
    void big_down_text_size();

    state current_state() const { return inner_state; }

private:
    bool set_hover();
    void set_active();

    QLabel* up;
    QLabel* down;
    QString default_up_text;
    QString default_down_text;
    std::unique_ptr<QMovie> spinner;
    state inner_state = state::inactive;
};
