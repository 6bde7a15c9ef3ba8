// Stands in for the browser and the mail program in the shell-open test: Windows' shell starts
// it with the address, and it writes its whole command line, as UTF-8, to the file that
// PREKLADY_URL_RECORD names.
#include <cstdio>
#include <string>
#include <windows.h>

int main()
{
    wchar_t target[MAX_PATH];
    if (GetEnvironmentVariableW(L"PREKLADY_URL_RECORD", target, MAX_PATH) == 0)
        return 2;
    const wchar_t *line = GetCommandLineW();
    const int n = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8.data(), n, nullptr, nullptr);
    FILE *out = _wfopen(target, L"wb");
    if (!out)
        return 3;
    std::fwrite(utf8.data(), 1, utf8.size(), out);
    std::fclose(out);
    return 0;
}
