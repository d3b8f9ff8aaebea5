#pragma once

#include "sorvex_gui/message_box.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>
#include <tuple>

class QFileSystemModel;
class QModelIndex;

namespace Ui {
class backup_dialog;
}

// Names the folder, under the documents folder, that an editor-page backup
// fills, and (except on macOS) the serial port to use. It asks before an
// existing folder is reused and makes sure the folder exists; it deletes
// nothing: the backup empties the folder only once it really starts.
class backup_dialog : public QDialog, public message_box<backup_dialog> {
    Q_OBJECT

public:
    explicit backup_dialog(QString last_combo_box, QWidget* parent, const QStringList& port_list);
    ~backup_dialog() override;

    // (accepted, port name, folder name)
    std::tuple<bool, QString, QString> get_res();
    // Whether OK made the folder, which did not exist before: a backup that
    // does not start after all takes it away again.
    bool made_folder() const { return made; }

private slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void on_treeView_doubleClicked(const QModelIndex& index);

private:
    const QString documentsFolder;
    std::tuple<bool, QString, QString> res;
    std::unique_ptr<Ui::backup_dialog> ui;
    QFileSystemModel* model;
    bool made = false;
};
