#include "sandbox.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>

namespace sorvex_test {

QString sandbox_root()
{
    return qEnvironmentVariable("SORVEX_TEST_SANDBOX");
}

void prepare_sandbox()
{
    const QString root = sandbox_root();
    if (root.isEmpty())
        return;
    const char* vars[]
        = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};
    for (const char* var : vars) {
        const QString path = qEnvironmentVariable(var);
        // Only folders inside the sandbox are ever wiped.
        if (path.isEmpty() || !QDir::cleanPath(path).startsWith(QDir::cleanPath(root) + '/'))
            qFatal(
                "%s=%s lies outside the test sandbox %s", var, qPrintable(path), qPrintable(root));
        QDir(path).removeRecursively();
        QDir().mkpath(path);
    }
    QFile::setPermissions(qEnvironmentVariable("XDG_RUNTIME_DIR"),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace sorvex_test
