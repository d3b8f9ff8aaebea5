#pragma once

#include <google/protobuf/message.h>

// Fills a protocol-buffer message the way a preset from the instrument is
// full: every field of every section set, two elements in each repeated
// field, each value made from `counter`, which advances with every field.
namespace sorvex_test {

// False when the message has a field of a type this cannot fill.
bool fill_every_field(google::protobuf::Message& message, int& counter);

} // namespace sorvex_test
