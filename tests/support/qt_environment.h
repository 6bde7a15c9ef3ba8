#pragma once

// Included by the Qt tests' Steam fixtures: from the start of the binary, the sandbox's changes to
// the environment take Qt's lock, so that Qt's own threads never read it half changed.

#include "scoped_env.h"

#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <string>

#ifndef _WIN32
// Changes to the environment go through Qt's lock (see test_support::env_setter).
inline void set_env_under_qt_lock(const std::string &name, const std::optional<std::string> &value)
{
    if (value)
        qputenv(name.c_str(), QByteArray::fromStdString(*value));
    else
        qunsetenv(name.c_str());
}
inline const bool env_under_qt_lock = (test_support::env_setter() = &set_env_under_qt_lock, true);
#endif
