#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// What the settings page's tests need of the operating system, one file per system
// (os_fixtures_unix.cpp, os_fixtures_win.cpp).

// Keeps the files directly inside `folder` from being removed while it lives: on Linux the
// folder is made read-only and, where the test runs as root, the process acts as "nobody"; on
// Windows the files are held open without sharing their deletion, as another program would.
// `open_folders` must stay changeable by whoever the test then acts as.
class RemovalBlocker final
{
public:
    RemovalBlocker(const QString &folder, const QStringList &open_folders);
    ~RemovalBlocker();
    RemovalBlocker(const RemovalBlocker &) = delete;
    RemovalBlocker &operator=(const RemovalBlocker &) = delete;

    // False where nothing can be refused (root that cannot give up its rights).
    bool effective() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Switches the C and C++ libraries to Czech, which writes a decimal comma; `scratch` holds a
// locale compiled for the run where the system has none. False when no Czech locale can be had.
bool use_czech_c_locale(const QTemporaryDir &scratch);
