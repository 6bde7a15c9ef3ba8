/*
 * Blocks removal by holding open handles to the folder's files until the blocker is destroyed, and
 * switches the C library to Czech.
 */
#include "os_fixtures.h"

#include <QDir>
#include <QFileInfo>

#include <clocale>
#include <vector>
#include <windows.h>

struct RemovalBlocker::State {
    std::vector<HANDLE> handles;
};

RemovalBlocker::RemovalBlocker(const QString &folder, const QStringList &)
    : state_(std::make_unique<State>())
{
    // Subfolders are not listed, so files inside them can still be removed.
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : files) {
        const std::wstring path = QDir::toNativeSeparators(file.absoluteFilePath()).toStdWString();
        // FILE_SHARE_DELETE is left out, so deleting the file fails while the handle is open,
        // though others may read and write it.
        const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            state_->handles.push_back(handle);
    }
}

RemovalBlocker::~RemovalBlocker()
{
    for (const HANDLE handle : state_->handles)
        CloseHandle(handle);
}

bool RemovalBlocker::effective() const
{
    // False if the folder had no files or none could be opened.
    return !state_->handles.empty();
}

// mingw's C++ library knows only the "C" locale, so the C library alone is switched here.
bool use_czech_c_locale(const QTemporaryDir &)
{
    return std::setlocale(LC_ALL, "Czech") != nullptr;
}
