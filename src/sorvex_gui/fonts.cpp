/*
 * Registers two embedded font resources with Qt's font database, each once per process on first
 * use through a function-local static, and exposes their family names; usuzi_font wraps the first
 * one in a QFont.
 */
#include "sorvex_gui/fonts.h"

#include <QDebug>
#include <QFontDatabase>
#include <QStringList>

namespace {

fonts::embedded_font add_once(const QString& path)
{
    fonts::embedded_font font;
    font.id = QFontDatabase::addApplicationFont(path);
    const QStringList families = QFontDatabase::applicationFontFamilies(font.id);
    // On failure family stays empty and id holds the -1 that addApplicationFont returns.
    if (families.isEmpty())
        qWarning() << "The embedded font" << path << "could not be loaded";
    else
        font.family = families.first();
    return font;
}

} // namespace

namespace fonts {

const embedded_font& usuzi()
{
    static const embedded_font font = add_once(QStringLiteral(":/Resources/usuzi.ttf"));
    return font;
}

const embedded_font& usuzi_fat()
{
    static const embedded_font font = add_once(QStringLiteral(":/Resources/usuzi_fat.ttf"));
    return font;
}

QFont usuzi_font()
{
    return QFont(usuzi().family);
}

} // namespace fonts
