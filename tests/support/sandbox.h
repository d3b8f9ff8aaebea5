#pragma once

#include <QString>

namespace sorvex_test {

// Empties and recreates the sandboxed HOME and XDG folders that CTest hands
// every test executable, so each run starts from a first start. Refuses to
// touch anything unless SORVEX_TEST_SANDBOX names the folder holding them.
void prepare_sandbox();

// The sandbox root, or an empty string when the test runs outside CTest.
QString sandbox_root();

} // namespace sorvex_test
