#pragma once

#include "platform/paths.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace test_support {

using EnvSetter = void (*)(const std::string &name, const std::optional<std::string> &value);

// Qt reads the environment under a lock of its own, from its threads too (QtTest's watchdog reads
// it as each test function starts); a bare setenv beside such a read can free the very array it
// walks. A Qt test binary puts Qt's setter here so that its changes take that lock.
inline EnvSetter &env_setter()
{
    static EnvSetter setter = nullptr;
    return setter;
}

// Sets (or, with nullopt, removes) an environment variable for the process. On Windows through
// the same Win32 environment that platform::env reads.
inline void set_env(const std::string &name, const std::optional<std::string> &value)
{
    if (EnvSetter setter = env_setter()) {
        setter(name, value);
        return;
    }
#ifdef _WIN32
    const std::wstring wide_name = platform::path_from_utf8(name).wstring();
    if (value)
        SetEnvironmentVariableW(wide_name.c_str(), platform::path_from_utf8(*value).wstring().c_str());
    else
        SetEnvironmentVariableW(wide_name.c_str(), nullptr);
#else
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
#endif
}

// An environment variable changed for one scope and restored afterwards.
class ScopedEnv final
{
public:
    ScopedEnv(std::string name, std::optional<std::string> value)
        : name_(std::move(name))
        , previous_(platform::env(name_))
    {
        set_env(name_, value);
    }
    ~ScopedEnv() { set_env(name_, previous_); }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

    void set(const std::optional<std::string> &value) const { set_env(name_, value); }

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Several variables changed for one scope; each is restored afterwards, the last changed first,
// so that a variable changed twice gets back the value it had before the first change.
class ScopedEnvironment final
{
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment()
    {
        while (!changed_.empty())
            changed_.pop_back();
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

    void set(const std::string &name, const std::optional<std::string> &value)
    {
        changed_.push_back(std::make_unique<ScopedEnv>(name, value));
    }

private:
    std::vector<std::unique_ptr<ScopedEnv>> changed_;
};

} // namespace test_support
