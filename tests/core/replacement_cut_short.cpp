// Stands for the program killed while a replacement removes the old folder
// it has just replaced: it replaces the folder named by its first argument
// with one preset file, and kills itself (SIGKILL, which nothing catches or
// cleans up after) once as many entries of the old folder as its second
// argument says are removed. A test then looks at what the next start makes
// of what is left.
#include "sorvex_gui/folder_replacement.h"

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdlib>

namespace {

int removals_left = 0;

int remove_or_die(const QString&)
{
    if (removals_left-- == 0)
        std::raise(SIGKILL);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    removals_left = std::atoi(argv[2]);
    folder_replacement replacement(QString::fromLocal8Bit(argv[1]));
    if (!replacement.begin({QStringLiteral("BANK A")}))
        return 1;
    QFile preset(replacement.scratch() + QStringLiteral("/BANK A/000.New.sorvexpr"));
    if (!preset.open(QIODevice::WriteOnly) || preset.write("new") != 3)
        return 1;
    preset.close();
    // Only the old folder's removal removes anything from here on.
    folder_safety::set_removal_hook(remove_or_die);
    return replacement.commit() ? 0 : 1;
}
