// Which serial port the instrument is on: the user picks it by name, except
// on macOS, where the instrument's own USB manufacturer string finds it.
#include "sorvex_gui/sorvex_gui.h"

#include "sorvex_gui/backup_dialog.h"
#include "sorvex_gui/custom_dialog.h"

#include <QComboBox>
#include <QDir>

namespace {

#ifdef SORVEX_MACOS
// Returns the first available port whose manufacturer equals the string below, or nothing when no
// port matches.
std::optional<serial_port_entry> instrument_port()
{
    for (const serial_port_entry& port : serial_ports::available()) {
        if (port.manufacturer == QLatin1String("Zentorix"))
            return port;
    }
    return std::nullopt;
}
#else
QStringList port_names()
{
    QStringList names;
    for (const serial_port_entry& port : serial_ports::available())
        names << port.name;
    return names;
}

// Looks the chosen name up in a fresh port list, so a port that vanished while the dialog was open
// gives nothing. An empty name gives nothing without a scan.
std::optional<serial_port_entry> listed_port_named(const QString& name)
{
    if (name.isEmpty())
        return std::nullopt;
    for (const serial_port_entry& port : serial_ports::available()) {
        if (port.name == name)
            return port;
    }
    return std::nullopt;
}
#endif

} // namespace

std::optional<serial_port_entry> sorvex_gui::checkForPort()
{
#ifdef SORVEX_MACOS
    return instrument_port();
#else
    custom_dialog chooser(this);
    chooser.init(last_combo_box, port_names(), usuzi);
    if (chooser.exec() == QDialog::Accepted) {
        const QString chosen = chooser.comboBox()->currentText();
        const auto port = listed_port_named(chosen);
        // Only a name that still resolves is remembered as the next dialog's starting choice.
        if (port)
            last_combo_box = chosen;
        return port;
    }
    // When the dialog is not accepted, a set get_rejection() gives an empty entry and otherwise
    // nothing, so callers see two distinct results.
    if (chooser.get_rejection())
        return serial_port_entry{};
    return std::nullopt;
#endif
}

std::optional<std::tuple<serial_port_entry, QString>> sorvex_gui::checkForPortAndFile()
{
#ifdef SORVEX_MACOS
    // On macOS the port is found by manufacturer, so the dialog gets no names to offer.
    const QStringList names;
#else
    const QStringList names = port_names();
#endif
    backup_dialog dialog(last_combo_box, this, names);
    dialog.exec();
    const auto [accepted, port_name, folder_name] = dialog.get_res();
    // This is recorded before the acceptance check, so a folder the dialog made is known even when
    // the dialog was declined.
    folder_made_for_backup
        = dialog.made_folder() ? documentsFolder + QLatin1Char('/') + folder_name : QString();
    // A declined dialog gives an empty entry and an empty folder name, unlike the nullopt returned
    // for a port that cannot be found.
    if (!accepted)
        return std::make_tuple(serial_port_entry{}, QString());
#ifdef SORVEX_MACOS
    Q_UNUSED(port_name)
    const auto port = instrument_port();
#else
    const auto port = listed_port_named(port_name);
    if (port)
        last_combo_box = port_name;
#endif
    if (!port) {
        // No result, so no folder name for the caller to settle.
        drop_folder_made_for_backup();
        return std::nullopt;
    }
    return std::make_tuple(*port, folder_name);
}

void sorvex_gui::drop_folder_made_for_backup()
{
    // rmdir takes an empty folder only, and never a link.
    if (!folder_made_for_backup.isEmpty())
        QDir().rmdir(folder_made_for_backup);
    // Clearing the path here means a second call does nothing, and the path is forgotten even when
    // rmdir fails.
    folder_made_for_backup.clear();
}
