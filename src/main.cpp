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
    // would settle (remove) the running copy's replacements under way, and
    // a start that cannot lock the folders cannot tell whether one runs.
    const run_lock::claim_result claim = run_lock::claim(
        run_lock::lock_files(sorvex_paths::data_folder(), sorvex_paths::documents_folder()));
    if (claim.result != run_lock::outcome::held) {
        second_start notice(claim);
        std::fprintf(stderr, "%s\n", qPrintable(notice.log_line()));
        std::fflush(stderr);
        notice.make_box()->exec();
        return 1;
    }
    sorvex_gui window;
    window.show();
    return app.exec();
}
