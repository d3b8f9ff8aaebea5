#pragma once

#include "sorvex_gui/fonts.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

// Gives a window or dialog T (which derives from this) the program's styled,
// frameless message box with "OK" and its question box with "OK" and "NO".
// Every box is a child of the T object.
template <typename T> class message_box {
public:
    // The look that dialogs and message boxes share.
    static QString box_style_sheet()
    {
        return QStringLiteral(" QPushButton{color:black;background-color:rgb(255, 215, 0)};"
                              "color:rgb(45,204,211);background-color: rgb(34, 35, 36);");
    }

    // Builds, but does not show, a box with one button "OK". The text is
    // `txt`, followed by a line break and `extra` when `extra` is not empty.
    // The caller runs it modally; it stays a child of the T object.
    QMessageBox* message_box_core(const QString& title, const QString& txt, QString extra)
    {
        auto* box = new QMessageBox(QMessageBox::NoIcon, title, txt, QMessageBox::Ok, owner(),
            Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
        box->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        box->setStyleSheet(box_style_sheet());
        const QFont font = fonts::usuzi_font();
        box->setFont(font);
        box->setWindowTitle(title);
        box->setText(extra.isEmpty() ? txt : txt + QStringLiteral("\n") + extra);
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
        box->button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
        for (QAbstractButton* button : box->buttons())
            button->setFont(font);
        return box;
    }

    // Asks with "OK" and "NO"; true only when the user chose "OK" (not for
    // "NO" nor the Escape key).
    bool message_box_executor_2choices(QString title, QString txt, QString extra)
    {
        QPointer<QMessageBox> box = message_box_core(title, txt, extra);
        box->setStandardButtons(QMessageBox::Ok | QMessageBox::No);
        box->button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
        box->button(QMessageBox::No)->setText(QStringLiteral("NO"));
        const QFont font = fonts::usuzi_font();
        for (QAbstractButton* button : box->buttons())
            button->setFont(font);
        const bool ok = box->exec() == QMessageBox::Ok;
        // Answered questions are not kept: nobody can reach them any more.
        delete box.data();
        return ok;
    }

protected:
    message_box() = default;
    ~message_box() = default;

private:
    QWidget* owner() { return static_cast<T*>(this); }
};
