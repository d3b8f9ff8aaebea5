#include "full_disk.h"

#include <csignal>

#include <sys/resource.h>

namespace sorvex_test {

full_disk::full_disk(unsigned long bytes)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) {
        // Nothing was changed, so there is nothing to put back.
        lifted_ = true;
        return;
    }
    saved_ = limit.rlim_cur;
    // Past the limit a write fails instead of killing the process.
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

full_disk::~full_disk()
{
    lift();
}

void full_disk::lift()
{
    if (lifted_)
        return;
    lifted_ = true;
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0) {
        limit.rlim_cur = rlim_t(saved_);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::signal(SIGXFSZ, saved_handler_);
}

} // namespace sorvex_test
