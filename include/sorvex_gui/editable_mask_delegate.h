#pragma once

#include "sorvex_gui/lists/list_helper.h"
#include "sorvex_gui/message_box.h"

#include <QItemDelegate>
#include <QLabel>
#include <QLineEdit>
#include <QRegExp>
#include <QRegExpValidator>

// Checks a preset name as it is typed, tells each verdict with a signal and
// shows every letter in upper case.
class informative_validator : public QRegExpValidator {
    Q_OBJECT

public:
    using QRegExpValidator::QRegExpValidator;

    State validate(QString& input, int& pos) const override
    {
        const State verdict = QRegExpValidator::validate(input, pos);
        if (verdict == Invalid)
            emit invalid_char();
        else
            emit valid_char();
        input = input.toUpper();
        return verdict;
    }

signals:
    void invalid_char() const;
    void valid_char() const;
};

// The working directory's item delegate: edits a preset's name in place in a
// line edit that accepts 1 to 7 characters of the instrument's set, and tells
// in `label` when a typed character was refused. A name committed that
// differs from what the item showed is the user's rename: the item records
// it (list_helper::renamed_role), and the delegate says so.
class editable_mask_delegate : public QItemDelegate, public message_box<editable_mask_delegate> {
    Q_OBJECT

public:
    // 1 to 7 of: letters, digits, # ? white space / - + % . _ and backslash.
    static QString name_rule()
    {
        return QStringLiteral("[a-zA-Z0-9#\\?\\s\\/\\-\\+\\%._\\\\]{1,7}");
    }

    static QString refused_style_sheet()
    {
        return QStringLiteral(
            "QLabel { background-color : rgd(255,215,0); color : rgb(209, 42, 42); }");
    }
    static QString accepted_style_sheet()
    {
        return QStringLiteral(
            "QLabel { background-color : rgd(255,215,0); color : rgb(45,204,211); }");
    }

    explicit editable_mask_delegate(QLabel& l)
        : label(l)
    {
    }

    QWidget* createEditor(
        QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* editor = new QLineEdit(parent);
        // The window finds an open name editor by this name.
        editor->setAccessibleName(QStringLiteral("wd_line_edit"));
        const QRegExp rule(name_rule(), Qt::CaseSensitive);
        // The validator goes with its editor when the view deletes it.
        auto* validator = new informative_validator(rule, editor);
        connect(validator, &informative_validator::invalid_char, this, [this] {
            label.setStyleSheet(refused_style_sheet());
            label.setText(QStringLiteral("CHARACTER OUT OF BOUNDS\nOR INVALID"));
        });
        connect(validator, &informative_validator::valid_char, this, [this] {
            label.setStyleSheet(accepted_style_sheet());
            label.setText(QStringLiteral(" "));
        });
        editor->setValidator(validator);
        return editor;
    }

    void setModelData(
        QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        const QString shown = index.data(Qt::DisplayRole).toString();
        QItemDelegate::setModelData(editor, model, index);
        if (index.data(Qt::DisplayRole).toString() == shown)
            return;
        model->setData(index, true, lists::list_helper::renamed_role);
        emit renamed();
    }

signals:
    // The user has renamed a preset.
    void renamed() const;

private:
    QLabel& label;
};
