// The box of a start that finds another copy of the program running.
#include "sorvex_gui/second_start.h"

#include <QMessageBox>

QMessageBox* second_start::make_box()
{
    return message_box_core(QStringLiteral("ERROR"),
        QStringLiteral("SORVEX MANAGER IS ALREADY RUNNING"),
        QStringLiteral("USE THE WINDOW THAT IS OPEN"));
}
