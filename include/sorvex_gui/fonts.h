#pragma once

#include <QFont>
#include <QString>

// The program's embedded fonts. Each is added to the application font
// database the first time it is asked for and never again, however many
// windows, dialogs and message boxes use it. GUI thread only, after the
// application object exists.
namespace fonts {

struct embedded_font {
    int id = -1; // the font database's identifier, -1 when it could not be added
    QString family; // its first family, empty when it could not be added
};

// ":/Resources/usuzi.ttf", the face of every widget, dialog and message box.
const embedded_font& usuzi();
// ":/Resources/usuzi_fat.ttf", registered at start but applied to nothing.
const embedded_font& usuzi_fat();

// A font of usuzi()'s family in the default size and weight.
QFont usuzi_font();

} // namespace fonts
