/*
 * Hosts the generated main-window form on a plain QMainWindow so that tests can see which "on_"
 * slots the form's signals reach. setupUi connects signals to slots by matching their names. A
 * slot here is therefore called only when its name matches an object and a signal of the form.
 * Each slot appends its own name to reached.
 */
#pragma once

#include "ui_mainwindow.h"

#include <QMainWindow>
#include <QStringList>

// The main window's form on a bare window whose "on_" slots only record that
// they were reached: the contract between the form and the window class.
class form_host : public QMainWindow {
    Q_OBJECT

public:
    // setupUi creates the widgets as children of this window and makes the by-name connections. A
    // slot whose name matches nothing is simply never called.
    form_host() { ui.setupUi(this); }

    // Public so that tests can reach the widgets directly and fire their signals.
    Ui::sorvex ui;
    // Names are appended in call order, and a slot reached twice appears twice.
    QStringList reached;

private slots:
    void on_button_browse_clicked() { reached << QStringLiteral("on_button_browse_clicked"); }
    void on_button_send_clicked() { reached << QStringLiteral("on_button_send_clicked"); }
    void on_button_save_clicked() { reached << QStringLiteral("on_button_save_clicked"); }
    void on_button_backup_clicked() { reached << QStringLiteral("on_button_backup_clicked"); }
    void on_button_toggler_clicked() { reached << QStringLiteral("on_button_toggler_clicked"); }
    void on_button_backup2_clicked() { reached << QStringLiteral("on_button_backup2_clicked"); }
    void on_button_firmware_clicked() { reached << QStringLiteral("on_button_firmware_clicked"); }
    void on_button_send2_clicked() { reached << QStringLiteral("on_button_send2_clicked"); }
    // The arguments are ignored; only the fact that the slot was called is recorded.
    void on_list_sorvex_itemEntered(QTreeWidgetItem*, int)
    {
        reached << QStringLiteral("on_list_sorvex_itemEntered");
    }
    void on_list_sorvex_currentItemChanged(QTreeWidgetItem*, QTreeWidgetItem*)
    {
        reached << QStringLiteral("on_list_sorvex_currentItemChanged");
    }
    void on_list_sorvex_itemClicked(QTreeWidgetItem*, int)
    {
        reached << QStringLiteral("on_list_sorvex_itemClicked");
    }
    void on_list_pc_itemClicked(QTreeWidgetItem*, int)
    {
        reached << QStringLiteral("on_list_pc_itemClicked");
    }
    void on_list_wd_itemClicked(QTreeWidgetItem*, int)
    {
        reached << QStringLiteral("on_list_wd_itemClicked");
    }
};
