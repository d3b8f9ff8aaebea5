/*
 * Asks for the backup folder inside the documents folder and, on builds other than macOS, for the
 * port to use. The tree lists only the documents folder's subfolders, and a double click copies a
 * folder's name into the line edit, as typing can. OK checks the name, asks before reusing an
 * existing folder, creates it and stores (true, port, name) in res; CANCEL stores (false, empty,
 * empty). Both only hide the dialog, so the caller reads get_res and made afterwards.
 */
#include "sorvex_gui/backup_dialog.h"

#include "sorvex_gui/fonts.h"
#include "sorvex_gui/paths.h"
#include "sorvex_gui/preset_sets.h"
#include "ui_backup_dialog.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QRegExpValidator>

#include <cerrno>

namespace {

const QString label_style
    = QStringLiteral("QLabel { background-color : rgd(255,215,0); color : rgb(45,204,211); }");

} // namespace

backup_dialog::backup_dialog(QString last_combo_box, QWidget* parent, const QStringList& port_list)
    : QDialog(parent)
    , documentsFolder(sorvex_paths::documents_folder())
    , res(false, QString(), QString())
    , ui(std::make_unique<Ui::backup_dialog>())
    , model(new QFileSystemModel(this))
{
    ui->setupUi(this);

    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setStyleSheet(box_style_sheet());
    setWindowTitle(QStringLiteral("CHOOSE BACKUP FOLDER"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    const QFont font = fonts::usuzi_font();
    for (QWidget* widget : findChildren<QWidget*>())
        widget->setFont(font);

#ifndef SORVEX_MACOS
    ui->comboBox->setStyleSheet(QStringLiteral("QComboBox { background-color: white; }"));
    ui->label_2->setStyleSheet(label_style);
#endif
    ui->label->setStyleSheet(label_style);
    ui->label_3->setStyleSheet(label_style);
    ui->label_4->setStyleSheet(label_style);
    ui->lineEdit->setStyleSheet(QStringLiteral("QLineEdit { background: rgb(255,255,255); "
                                               "color:rgb(0,0,0);selection-background-color: "
                                               "rgb(0,0,0); }"));
    ui->pushButton->setStyleSheet(
        QStringLiteral(" QPushButton{color:black;background-color:rgb(255, 215, 0)};color:white;"));
    ui->pushButton_2->setStyleSheet(
        QStringLiteral("QPushButton{color:black;background-color:rgb(255,215,0)};color:white"));
    ui->treeView->setStyleSheet(
        QStringLiteral("QTreeView::branch {  border-image: url(none.png); }"));

    // The current date and time, as day-month-year with hour and minute, become the default name;
    // OK with an empty field takes this text.
    ui->lineEdit->setPlaceholderText(
        QDateTime::currentDateTime().toString(QStringLiteral("dd-MMM-yyyy(hh mm)")));
    // Typed names cannot contain path separators, dots or the other listed characters.
    ui->lineEdit->setValidator(new QRegExpValidator(
        QRegExp(QStringLiteral(R"(^[^\\/?%*:|"<>\.]+$)"), Qt::CaseSensitive, QRegExp::RegExp),
        this));

    // The model covers the whole file system, and the view's root index narrows it to the
    // documents folder; only directories and drives are listed, without symbolic links or dot
    // entries.
    model->setRootPath(QString());
    model->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    ui->treeView->setModel(model);
    ui->treeView->setRootIndex(model->index(documentsFolder));
    ui->treeView->setAnimated(false);
    ui->treeView->setIndentation(20);
    ui->treeView->setSortingEnabled(true);
    // Only the first column, the name, stays visible.
    for (int column = 1; column < model->columnCount(); ++column)
        ui->treeView->hideColumn(column);

#ifndef SORVEX_MACOS
    ui->comboBox->addItems(port_list);
    // The earlier port is selected again only if the list still holds it, matched exactly and
    // case-sensitively; otherwise the combo box keeps its first item.
    if (!last_combo_box.isEmpty()) {
        const int index
            = ui->comboBox->findText(last_combo_box, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            ui->comboBox->setCurrentIndex(index);
    }
#else
    Q_UNUSED(last_combo_box)
    Q_UNUSED(port_list)
#endif
}

backup_dialog::~backup_dialog() = default;

// Holds the outcome of the last OK or CANCEL, or (false, empty, empty) from the constructor if
// neither has been pressed.
std::tuple<bool, QString, QString> backup_dialog::get_res()
{
    return res;
}

void backup_dialog::on_pushButton_clicked()
{
    if (ui->lineEdit->text().isEmpty())
        ui->lineEdit->setText(ui->lineEdit->placeholderText());
    const QString name = ui->lineEdit->text();
    // What the typed name cannot hold, a double click may bring in; a name
    // longer than a file system takes would fail only once the backup ran.
    if (const QString why = preset_sets::set_name_refusal(name); !why.isEmpty()) {
        message_box_core(QStringLiteral("ERROR"), QStringLiteral("INVALID FOLDER NAME"), why)
            ->exec();
        return;
    }
    const QString path = documentsFolder + QLatin1Char('/') + name;

    // Asked about the exact folder: the name is a folder name, not a pattern.
    if (const auto in_the_way = preset_sets::entry_in_the_way(path, name); in_the_way.refused()) {
        message_box_core(QStringLiteral("ERROR"), in_the_way.text, in_the_way.extra)->exec();
        return;
    }
    const QFileInfo existing(path);
    if (existing.isDir()
        && !message_box_executor_2choices(QStringLiteral(" "),
            QStringLiteral("THE FOLDER ") + name + QStringLiteral(" ALREADY EXISTS"),
            QStringLiteral("ARE YOU SURE YOU WANT TO REPLACE IT?")))
        return;

    qDebug() << "the backup folder is" << QDir(path).absolutePath()
             << QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    // Taken after the replace question, so made is true only when this press created the folder,
    // not when the user accepted an existing one.
    const bool was_there = QFileInfo(path).isDir();
    // Nothing that mkpath calls after the mkdir that failed fails itself, so
    // errno still says why.
    errno = 0;
    if (!QDir().mkpath(path)) {
        const int error = errno;
        message_box_core(QStringLiteral("ERROR"),
            QStringLiteral("THE FOLDER ") + name + QStringLiteral(" CANNOT BE CREATED"),
            preset_sets::system_reason(error))
            ->exec();
        return;
    }
    made = !was_there;

#ifdef SORVEX_MACOS
    res = std::make_tuple(true, QStringLiteral(" "), name);
#else
    res = std::make_tuple(true, ui->comboBox->currentText(), name);
#endif
    hide();
}

void backup_dialog::on_pushButton_2_clicked()
{
    // Overwrites any earlier OK result, so cancelling after an earlier OK reports false.
    res = std::make_tuple(false, QString(), QString());
    hide();
}

void backup_dialog::on_treeView_doubleClicked(const QModelIndex& index)
{
    // Only the name is taken, not the path: OK joins it to the documents folder, so picking a
    // folder deeper in the tree gives a folder of that name directly under the documents folder.
    ui->lineEdit->setText(model->fileName(index));
}
