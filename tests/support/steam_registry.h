#pragma once

#include <QString>

#ifdef _WIN32
#include <windows.h>
#endif

// Points Steam's registry record at `steam_folder`, where the tests' Steam lives. Linux finds
// Steam under HOME, which the fixtures set; Windows reads the registry, and the tests change it
// only in the throwaway Wine prefix that says so (PREKLADY_TEST_REGISTRY=disposable).
inline void point_steam_registry_at(const QString &steam_folder)
{
#ifdef _WIN32
    if (qEnvironmentVariable("PREKLADY_TEST_REGISTRY") != QLatin1String("disposable"))
        qFatal("the Windows suites change HKLM\\SOFTWARE\\Valve\\Steam: run them through scripts/windows-tests.sh");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Valve\\Steam");
    HKEY key = nullptr;
    if (RegCreateKeyExW(
            HKEY_LOCAL_MACHINE, L"SOFTWARE\\Valve\\Steam", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        qFatal("cannot write Steam's registry key");
    const std::wstring value = QString(steam_folder).replace(u'/', u'\\').toStdWString();
    RegSetValueExW(key, L"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
        DWORD((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
#else
    Q_UNUSED(steam_folder);
#endif
}
