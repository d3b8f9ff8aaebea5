#pragma once

// For benchmarks that run the whole window: it makes its folders in the
// user's documents and data locations, which Qt reads from the environment
// before main() runs. So the program starts itself again with a fresh
// temporary home, and never touches a real user's presets.
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace bench_home {

inline constexpr const char* marker = "SORVEX_BENCH_HOME";

// Returns in the restarted program; `under` is where the home is made.
inline void restart_inside(char** argv, const QString& under = QDir::tempPath())
{
    if (qEnvironmentVariableIsSet(marker))
        return;
    QTemporaryDir home(under + QStringLiteral("/sorvex-bench-XXXXXX"));
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot make a temporary home under %s\n", qPrintable(under));
        std::exit(1);
    }
    home.setAutoRemove(false);
    const QByteArray root = home.path().toLocal8Bit();
    const auto set
        = [](const char* name, const QByteArray& value) { ::setenv(name, value.constData(), 1); };
    set(marker, root);
    set("HOME", root);
    set("XDG_CONFIG_HOME", root + "/config");
    set("XDG_DATA_HOME", root + "/data");
    set("XDG_CACHE_HOME", root + "/cache");
    set("XDG_RUNTIME_DIR", root);
    ::unsetenv("XDG_DOCUMENTS_DIR");
    ::execv("/proc/self/exe", argv);
    std::fprintf(stderr, "cannot restart: %s\n", std::strerror(errno));
    std::exit(1);
}

// Removes the temporary home; call last.
inline void remove()
{
    const QString root = qEnvironmentVariable(marker);
    if (!root.isEmpty())
        QDir(root).removeRecursively();
}

} // namespace bench_home
