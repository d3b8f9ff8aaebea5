#pragma once

#include <QByteArray>

// What is wrong with a firmware image, judged as the instrument judges one
// that reaches it: a single system-exclusive message of the maker with the
// firmware_update command, whose CRC-8 matches its data. The instrument's
// report of a failed update carries no reason, but an image that fails this
// check is refused for this reason, so the program can tell the user why.
// No port and no widgets: the image is read as the protocol's own parsers
// read the line.
namespace firmware_image {

enum class fault {
    none,
    // Well framed, but the checksum it carries does not match its data.
    checksum,
    // Not one complete firmware_update message: another message, a foreign
    // maker's, or one that ends early or breaks off.
    malformed,
};

fault check(const QByteArray& image);

} // namespace firmware_image
