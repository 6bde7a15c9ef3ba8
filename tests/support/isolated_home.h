#pragma once

#include <QTemporaryDir>

// Keeps the application away from the machine's own Steam, markers and download cache: every
// folder it looks at lies under `home`.
inline void isolate_from_machine(const QTemporaryDir &home)
{
    using namespace Qt::StringLiterals;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + u"/share"_s).toUtf8());
    qputenv("APPDATA", (home.path() + u"/appdata"_s).toUtf8());
    qputenv("TEMP", (home.path() + u"/temp"_s).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + u"/cache"_s).toUtf8());
}
