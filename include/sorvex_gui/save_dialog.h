#pragma once

#include "sorvex_gui/message_box.h"
#include "sorvex_gui/paths.h"

#include <QDialog>
#include <QFont>
#include <QLineEdit>
#include <QString>

#include <functional>

class QFileSystemModel;
class QModelIndex;

// Names the folder, directly in the documents folder, that SAVE fills with
// the working directory. It shows the existing sets, refuses names that are
// no folder of their own, asks before an existing set is replaced, and
// touches no file: the result is the chosen folder's path, or "" when the
// user cancelled.
//
// Built in code and without a meta-object: its handlers are plain members.
// Both buttons only hide the dialog; the caller reads get_res().
class save_dialog : public QDialog, public message_box<save_dialog> {
public:
    using QDialog::QDialog;
    ~save_dialog() override;

    // Builds the widgets; once, before the dialog is shown.
    void init(QFont usuzi);
    QString get_res();
    // Whether the working directory shows presets of a folder: the replace
    // question then says that it keeps them.
    void set_working_directory_check(std::function<bool(const QString& folder)> uses);

    void on_ok_clicked();
    void on_cancel_clicked();
    void on_tree_doubleClicked(const QModelIndex& index);

private:
    // Owned by the dialog from the start; init() places it.
    QLineEdit* lineEdit = new QLineEdit(this);
    const QString documentsFolder = sorvex_paths::documents_folder();
    QString res;
    QFileSystemModel* model = nullptr;
    std::function<bool(const QString&)> working_directory_uses;
};
