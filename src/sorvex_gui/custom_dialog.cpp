/*
 * Builds the frameless port-selection dialog: a label, a combo box of the given port names, and OK
 * and CANCEL buttons. `last` is preselected only on an exact, case-sensitive match. Callers read
 * the choice through comboBox(). get_rejection() is true only after the CANCEL button's handler
 * ran.
 */
#include "sorvex_gui/custom_dialog.h"

#include "sorvex_gui/message_box.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

custom_dialog::~custom_dialog() = default;

void custom_dialog::init(QString last, const QStringList& items, QFont font)
{
    setWindowTitle(QStringLiteral("SELECT SORVEX"));
    auto* layout = new QVBoxLayout(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // This replaces every flag, including the one changed on the line above.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setStyleSheet(message_box<custom_dialog>::box_style_sheet());

    auto* label = new QLabel(QStringLiteral("SELECT SORVEX'S PORT"), this);
    label->setFont(font);

    box = new QComboBox(this);
    box->addItems(items);
    // An empty `last`, or one that matches no item, leaves the combo box's default current item.
    if (!last.isEmpty()) {
        const int index = box->findText(last, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            box->setCurrentIndex(index);
    }
    box->setFont(font);
    box->setStyleSheet(QStringLiteral("background-color: white;"));

    layout->addWidget(label);
    layout->addWidget(box);

    auto* buttons = new QHBoxLayout;
    const QString button_style = QStringLiteral(
        " QPushButton{color:black;background-color:rgb(255, 215, 0)};color:rgb(45,204,211);");
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("CANCEL"), this);
    for (QPushButton* button : {ok, cancel}) {
        button->setStyleSheet(button_style);
        button->setFont(font);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, [this] {
        // Set before reject() so that the flag is already true when the dialog returns.
        rejected = true;
        reject();
    });
}

QComboBox* custom_dialog::comboBox()
{
    return box;
}

bool custom_dialog::get_rejection()
{
    return rejected;
}
