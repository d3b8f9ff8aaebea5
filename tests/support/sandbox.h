#pragma once

#include <QString>

namespace sorvex_test {

// Empties and recreates the sandboxed HOME and XDG folders of the test
// program, so each run starts from a first start. CTest names them in the
// environment, under SORVEX_TEST_SANDBOX; a program started by hand gets a
// throwaway sandbox of its own, made before anything reads the environment
// and removed as the program ends. Nothing outside the sandbox is touched.
void prepare_sandbox();

// The folder that holds the sandboxed HOME and XDG folders.
QString sandbox_root();

} // namespace sorvex_test
