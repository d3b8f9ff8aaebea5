#pragma once

namespace sorvex_test {

// A disk that takes no file longer than `bytes` while the object lives (the
// process's file size limit, which holds for root as well): writes beyond it
// fail as on a full disk.
class full_disk {
public:
    explicit full_disk(unsigned long bytes);
    ~full_disk();
    full_disk(const full_disk&) = delete;
    full_disk& operator=(const full_disk&) = delete;
    // Whether the limit could be set.
    bool ok() const { return ok_; }
    // Lifts the limit before the object goes.
    void lift();

private:
    bool ok_ = false;
    bool lifted_ = false;
    unsigned long long saved_ = 0;
    void (*saved_handler_)(int) = nullptr;
};

} // namespace sorvex_test
