#include "sorvex_gui/paths.h"

#include <QStandardPaths>

namespace sorvex_paths {

QString documents_folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
        + QStringLiteral("/Sorvex Preset Manager");
}

QString data_folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/Sorvex Preset Manager");
}

} // namespace sorvex_paths
