#pragma once

#include <thread>

namespace platform {

// Reads the system's font configuration on a thread of its own while the caller goes on
// starting up. On Linux, fontconfig loads its configuration and cache files the first time it is
// asked anything (about 8 ms here), and the toolkit's first font lookup would wait for that;
// elsewhere this does nothing. Waits for the thread when destroyed.
class FontWarmUp final
{
public:
    FontWarmUp();
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp &) = delete;
    FontWarmUp &operator=(const FontWarmUp &) = delete;

private:
    std::thread thread_;
};

} // namespace platform
