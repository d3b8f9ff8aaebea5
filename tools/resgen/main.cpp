// Makes the build's stand-ins for the data that ships with the product.
//
//   sorvex_resgen pictures FOLDER
//   sorvex_resgen firmware FOLDER [IMAGE]   (IMAGE: embed a real image instead)
//   sorvex_resgen presets FOLDER
//   sorvex_resgen fonts FOLDER REGULAR BOLD  (two free TrueType faces to reshape)
#include "stand_ins.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    const bool fonts = args.size() > 1 && args[1] == QLatin1String("fonts");
    if (fonts ? args.size() != 5 : (args.size() < 3 || args.size() > 4)) {
        err << "usage: sorvex_resgen pictures|firmware|presets FOLDER [IMAGE]\n"
               "       sorvex_resgen fonts FOLDER REGULAR BOLD\n";
        return 2;
    }
    const QString what = args[1];
    const QString folder = args[2];
    if (!QDir().mkpath(folder)) {
        err << "cannot create " << folder << '\n';
        return 1;
    }

    QString error;
    if (what == QLatin1String("pictures"))
        error = stand_ins::write_pictures(folder);
    else if (what == QLatin1String("firmware"))
        error = args.size() == 4 && !args[3].isEmpty() ? stand_ins::copy_firmware(args[3], folder)
                                                       : stand_ins::write_firmware_stand_in(folder);
    else if (fonts)
        error = stand_ins::write_fonts(folder, args[3], args[4]);
    else if (what == QLatin1String("presets"))
        error = stand_ins::write_preset_sets(folder);
    else
        error = QStringLiteral("unknown stand-in kind: ") + what;

    if (!error.isEmpty()) {
        err << "sorvex_resgen: " << error << '\n';
        return 1;
    }
    return 0;
}
