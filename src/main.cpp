#include "sorvex_gui/sorvex_gui.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QGuiApplication::setDesktopSettingsAware(true);
    sorvex_gui window;
    window.show();
    return app.exec();
}
