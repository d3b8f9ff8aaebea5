// Takes the README's pictures of the two pages from the program itself: the
// real window, drawn offscreen at the start a new user sees.
//
//   sorvex-pictures FOLDER      writes FOLDER/editor-page.png and
//                               FOLDER/updater-page.png
//
// The window seeds and reads the documents and data folders of whoever runs
// it, so the pictures are taken in a throw-away home: the program starts
// itself again with HOME and the XDG folders pointing into a new temporary
// folder (the documents folder is fixed before main() runs), and removes that
// folder when it is done.
#include "sorvex_gui/sorvex_gui.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTextStream>

#include <cstdlib>
#include <unistd.h>

namespace {

const char* const home_variable = "SORVEX_PICTURES_HOME";

// Starts this program again in a new temporary home; returns only on failure.
int restart_in_throw_away_home(char* argv[])
{
    QByteArray home = QDir::tempPath().toLocal8Bit() + "/sorvex-pictures-XXXXXX";
    if (!::mkdtemp(home.data())) {
        QTextStream(stderr) << "sorvex-pictures: cannot make a temporary folder\n";
        return 1;
    }
    ::setenv(home_variable, home.constData(), 1);
    ::setenv("HOME", home.constData(), 1);
    for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        ::setenv(xdg, (home + '/' + xdg).constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::execv("/proc/self/exe", argv);
    QTextStream(stderr) << "sorvex-pictures: cannot start again\n";
    QDir(QString::fromLocal8Bit(home)).removeRecursively();
    return 1;
}

// Runs the event loop until `done` holds, for at most 20 seconds.
template <typename Condition> bool pump_until(Condition done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        QTextStream(stderr) << "usage: sorvex-pictures FOLDER\n";
        return 2;
    }
    if (!qEnvironmentVariableIsSet(home_variable))
        return restart_in_throw_away_home(argv);

    int result = 1;
    {
        QApplication app(argc, argv);
        // As a desktop without a theme of its own shows it: 96 dots per inch
        // and 9-point text by default (the offscreen platform's default is 12).
        app.setAttribute(Qt::AA_Use96Dpi, true);
        QFont desktop = QApplication::font();
        desktop.setPointSize(9);
        QApplication::setFont(desktop);
        const QString folder = QString::fromLocal8Bit(argv[1]);
        QTextStream err(stderr);

        sorvex_gui window;
        window.show();
        auto* toggler = window.findChild<QPushButton*>(QStringLiteral("button_toggler"));
        // The editor controls come back once the start-up scan of the library
        // has filled the PC list.
        if (!toggler || !pump_until([&] { return toggler->isEnabled(); })) {
            err << "sorvex-pictures: the window did not finish starting\n";
        } else if (!QDir().mkpath(folder)) {
            err << "sorvex-pictures: cannot make " << folder << '\n';
        } else {
            const QString editor = folder + QStringLiteral("/editor-page.png");
            const QString updater = folder + QStringLiteral("/updater-page.png");
            const bool editor_saved = window.grab().save(editor);
            toggler->click();
            QCoreApplication::processEvents();
            const bool updater_saved = window.grab().save(updater);
            if (editor_saved && updater_saved) {
                QTextStream(stdout) << editor << '\n' << updater << '\n';
                result = 0;
            } else {
                err << "sorvex-pictures: cannot write the pictures into " << folder << '\n';
            }
        }
    }
    QDir(qEnvironmentVariable(home_variable)).removeRecursively();
    return result;
}
