#pragma once

#include <QDialog>
#include <QFont>
#include <QStringList>

class QComboBox;

// The port chooser: the user picks the instrument's serial port by name.
class custom_dialog : public QDialog {
public:
    using QDialog::QDialog;
    ~custom_dialog() override;

    void init(QString last, const QStringList& items, QFont font);
    QComboBox* comboBox();
    bool get_rejection();

private:
    bool rejected = false;
    QComboBox* box = nullptr;
};
