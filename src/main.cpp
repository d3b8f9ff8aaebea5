// The program: one window, made only by the copy of the program that holds
// the folders.
#include "sorvex_gui/paths.h"
#include "sorvex_gui/run_lock.h"
#include "sorvex_gui/second_start.h"
#include "sorvex_gui/sorvex_gui.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QGuiApplication::setDesktopSettingsAware(true);
    // Before the window makes or moves anything: a second copy's start
    // would settle (remove) the running copy's replacements under way.
    if (run_lock::claim(sorvex_paths::data_folder()) == run_lock::outcome::another_copy_runs) {
        std::fprintf(stderr, "%s\n", second_start::log_line());
        std::fflush(stderr);
        second_start notice;
        notice.make_box()->exec();
        return 1;
    }
    sorvex_gui window;
    window.show();
    return app.exec();
}
