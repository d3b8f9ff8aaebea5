/*
 * Asks for the name of a folder to save a preset set in, and lists the folders already in the
 * documents folder so one can be picked. The caller reads the outcome through get_res once the
 * dialog hides. OK checks the name and the entry at that path, then asks before replacing an
 * existing folder. Cancel clears the result. A double-click copies a folder's name into the field.
 */
#include "sorvex_gui/save_dialog.h"

#include "sorvex_gui/preset_sets.h"
#include "sorvex_gui/working_set.h"

#include <QDateTime>
#include <QDebug>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

save_dialog::~save_dialog() = default;

// lineEdit and documentsFolder must be set before this runs, since the tree's root is taken from
// documentsFolder here, once.
void save_dialog::init(QFont usuzi)
{
    setWindowTitle(QStringLiteral("SELECT SORVEX"));
    auto* layout = new QVBoxLayout;
    setLayout(layout);

    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setStyleSheet(box_style_sheet());

    const auto caption = [&](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setFont(usuzi);
        layout->addWidget(label);
    };
    caption(QStringLiteral("FOLDER NAME"));
    lineEdit->setStyleSheet(
        QStringLiteral("QLineEdit { background: rgb(255,255,255);color:rgb(0,0,0); "
                       "selection-background-color: rgb(0,0,0); }"));
    lineEdit->setFont(usuzi);
    // Taken when init runs; an empty field takes this text on OK, and it holds no slash and begins
    // with a digit, so it passes the name checks.
    lineEdit->setPlaceholderText(
        QDateTime::currentDateTime().toString(QStringLiteral("dd-MMM-yyyy(hh mm)")));
    layout->addWidget(lineEdit);
    caption(QStringLiteral("EXISTING FOLDERS"));

    model = new QFileSystemModel(this);
    // Folders only, and no links, so a folder picked here is never reached through a link.
    model->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    model->setRootPath(QString());

    auto* tree = new QTreeView(this);
    tree->setStyleSheet(QStringLiteral(
        "QTreeView::branch {  border-image: url(none.png); }QScrollBar::add-page:vertical, "
        "QScrollBar::sub-page:verticall {background: rgb(34, 35, 36);};QScrollBar::add-page:"
        "horizontal, QScrollBar::sub-page:horizontal {background: rgb(34, 35, 36);};"));
    tree->setHeaderHidden(true);
    tree->setModel(model);
    tree->setRootIndex(model->index(documentsFolder));
    tree->setAnimated(false);
    tree->setIndentation(20);
    tree->setSortingEnabled(true);
    for (int column = 1; column < model->columnCount(); ++column)
        tree->hideColumn(column);
    tree->setFont(usuzi);
    tree->header()->setFont(usuzi);
    // Folders cannot be opened, so the list only offers folders directly in the documents folder,
    // the only place a set may go.
    tree->setItemsExpandable(false);
    layout->addWidget(tree);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setFont(usuzi);
    ok->setStyleSheet(
        QStringLiteral(" QPushButton{color:black;background-color:rgb(255, 215, 0)};color:white;"));
    auto* cancel = new QPushButton(QStringLiteral("CANCEL"), this);
    cancel->setFont(usuzi);
    cancel->setStyleSheet(
        QStringLiteral("QPushButton{color:black;background-color:rgb(255,215,0)};color:white"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &save_dialog::on_ok_clicked);
    connect(cancel, &QPushButton::clicked, this, &save_dialog::on_cancel_clicked);
    connect(tree, &QTreeView::doubleClicked, this, &save_dialog::on_tree_doubleClicked);
}

// The full path of the folder to replace, or empty after CANCEL; a refused OK leaves it as it was.
QString save_dialog::get_res()
{
    return res;
}

void save_dialog::set_working_directory_check(std::function<bool(const QString&)> uses)
{
    working_directory_uses = std::move(uses);
}

void save_dialog::on_ok_clicked()
{
    // Only a truly empty field takes the placeholder; blanks alone are refused below as a blank
    // name.
    if (lineEdit->text().isEmpty())
        lineEdit->setText(lineEdit->placeholderText());
    const QString name = lineEdit->text();

    // The save replaces the folder this names: it must be a set of its own,
    // directly in the documents folder.
    if (const QString why = preset_sets::set_name_refusal(name); !why.isEmpty()) {
        message_box_core(QStringLiteral("ERROR"), QStringLiteral("INVALID FOLDER NAME"), why)
            ->exec();
        return;
    }

    // Asked about the exact folder: the name is a folder name, not a pattern.
    const QString path = documentsFolder + QLatin1Char('/') + name;
    // Links count as other, even links to folders, so a link is refused rather than replaced.
    switch (preset_sets::entry_at(path)) {
    case preset_sets::entry_kind::nothing:
        break;
    case preset_sets::entry_kind::other: {
        const auto in_the_way = preset_sets::entry_in_the_way(path, name);
        message_box_core(QStringLiteral("ERROR"), in_the_way.text, in_the_way.extra)->exec();
        return;
    }
    case preset_sets::entry_kind::folder: {
        QString extra = QStringLiteral("ARE YOU SURE YOU WANT TO REPLACE IT?");
        // The note is added only when a check was given and it says the working directory uses
        // this folder.
        if (working_directory_uses && working_directory_uses(path))
            extra += QLatin1Char('\n') + working_set::kept_note();
        // Declining keeps the dialog open with res unchanged, so the user can type another name.
        if (!message_box_executor_2choices(QStringLiteral("WARNING"),
                QStringLiteral("THE FOLDER ") + name + QStringLiteral(" ALREADY EXISTS"), extra))
            return;
        break;
    }
    }

    qDebug() << "the set is saved as" << path;
    // Set only once every check has passed; the caller learns the choice from res, not from a
    // dialog code.
    res = path;
    hide();
}

void save_dialog::on_cancel_clicked()
{
    res.clear();
    hide();
}

void save_dialog::on_tree_doubleClicked(const QModelIndex& index)
{
    // Only the name is copied; OK rebuilds the path from documentsFolder.
    lineEdit->setText(model->fileName(index));
}
