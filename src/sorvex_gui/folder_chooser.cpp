/*
 * Routes folder choice through a replaceable function: choose() calls the current source, which
 * starts as the platform folder dialog.
 */
#include "sorvex_gui/folder_chooser.h"

#include <QFileDialog>

namespace folder_chooser {
namespace {

QString platform_chooser(QWidget* parent, const QString& caption, const QString& start)
{
    return QFileDialog::getExistingDirectory(parent, caption, start, QFileDialog::ShowDirsOnly);
}

source& current()
{
    // A function-local static, made on first use and shared by every caller.
    static source s = platform_chooser;
    return s;
}

} // namespace

QString choose(QWidget* parent, const QString& caption, const QString& start)
{
    return current()(parent, caption, start);
}

void set_source(source s)
{
    // An empty source puts back the platform dialog.
    current() = s ? std::move(s) : source(platform_chooser);
}

} // namespace folder_chooser
