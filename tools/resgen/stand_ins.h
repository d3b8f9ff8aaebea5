#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Stand-ins for the data that ships with the product: pictures, the spinner,
// the fonts, the firmware image and the preset sets. Each function writes into
// an existing folder and tells what went wrong, or returns an empty string.
namespace stand_ins {

// The window icon, backgrounds, logos and banners at their real pixel sizes,
// the spinner "loader.gif", "menubarlogo.ico" and "rename_background.jpg".
QString write_pictures(const QString& folder);

// "usuzi.ttf" and "usuzi_fat.ttf", reshaped from a free regular and bold face
// (see font_stand_in.h) so that every text of the window fits its widget.
QString write_fonts(const QString& folder, const QString& regular, const QString& bold);

// "firmware.sys": a complete firmware-update message of 3,931,146 bytes whose
// data starts with a plain note that it is no firmware, and whose CRC does not
// match its data, so that no instrument would ever install it.
QString write_firmware_stand_in(const QString& folder);

// Embeds a real image instead, after checking that it is framed as a
// firmware-update message.
QString copy_firmware(const QString& image, const QString& folder);

// The shipped factory set "temporary", the initial set "INITIAL" (each four
// bank folders of 64 presets) and the placeholder "INITIAL.sorvexpr".
QString write_preset_sets(const QString& folder);

// CRC-8, polynomial 0x31, most significant bit first, initial value 0, no
// final XOR: the checksum of a firmware-update message's data nibbles.
std::uint8_t crc8(const QByteArray& bytes);

} // namespace stand_ins
