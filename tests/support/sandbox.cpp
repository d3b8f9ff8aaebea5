// Every test program works in a home of its own. CTest hands it one; a
// program started by hand makes a throwaway one, because the window tests
// wipe the documents and data folders between cases, and in a contributor's
// real home those hold the sets of the instrument they play.
#include "sandbox.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>

namespace {

const char* const sandboxed_vars[]
    = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};

std::string& throwaway_root()
{
    static std::string root;
    return root;
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*)
{
    return ::remove(path) == 0 ? 0 : -1;
}

// Depth first, never through a link: a test may leave links to anywhere.
void remove_throwaway_sandbox()
{
    if (!throwaway_root().empty())
        ::nftw(throwaway_root().c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// The program's folders are worked out by static initialisers (the window's
// documents folder among them), which read HOME before main() runs: the
// sandbox has to be in the environment before any of them, so this runs
// first of all the program's own initialisers. Plain C and POSIX only, as
// the program's statics do not exist yet.
__attribute__((constructor(101))) void make_throwaway_sandbox_when_none_is_given()
{
    const char* given = std::getenv("SORVEX_TEST_SANDBOX");
    if (given && *given)
        return;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sorvex-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("cannot make a throwaway test folder");
        std::_Exit(2);
    }
    throwaway_root() = pattern;
    std::atexit(remove_throwaway_sandbox);
    ::setenv("SORVEX_TEST_SANDBOX", pattern.c_str(), 1);
    for (const char* var : sandboxed_vars) {
        std::string folder = pattern + '/';
        for (const char* c = var; *c; ++c)
            folder += char(std::tolower(static_cast<unsigned char>(*c)));
        ::setenv(var, folder.c_str(), 1);
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::fprintf(stderr, "Working in the throwaway folder %s\n", pattern.c_str());
}

} // namespace

namespace sorvex_test {

QString sandbox_root()
{
    return qEnvironmentVariable("SORVEX_TEST_SANDBOX");
}

void prepare_sandbox()
{
    const QString root = sandbox_root();
    if (root.isEmpty())
        qFatal("no test sandbox");
    for (const char* var : sandboxed_vars) {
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
