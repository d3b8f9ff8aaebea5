#pragma once

#include <QString>

#include <functional>

class QWidget;

// The platform's folder chooser, replaceable: a native chooser cannot be
// answered offscreen, so tests put their own answer in its place.
namespace folder_chooser {

// (parent, caption, starting folder) -> the chosen folder, "" when cancelled
using source = std::function<QString(QWidget*, const QString&, const QString&)>;

// Asks for a folder, showing folders only, through the current source.
QString choose(QWidget* parent, const QString& caption, const QString& start);

// Replaces the chooser; an empty source restores the platform's.
void set_source(source s);

} // namespace folder_chooser
