// Windows only: with the system's own environment, the markers go to the user's roaming
// application data and the download cache to the user's temporary folder, the folders that
// Windows itself names (known folders), Czech letters in the user's name included.
#include "platform/paths.h"

#include <QDir>
#include <QStandardPaths>
#include <QTest>

#include <shlobj.h>
#include <windows.h>

using namespace Qt::StringLiterals;

namespace {

QString known_folder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    if (FAILED(SHGetKnownFolderPath(id, 0, nullptr, &path)))
        return {};
    const QString text = QString::fromWCharArray(path);
    CoTaskMemFree(path);
    return QDir::cleanPath(QDir::fromNativeSeparators(text));
}

QString as_text(const std::optional<std::filesystem::path> &path)
{
    return path ? QDir::cleanPath(QDir::fromNativeSeparators(QString::fromStdString(platform::path_to_utf8(*path))))
                : QString();
}

} // namespace

class WindowsFoldersTest final : public QObject
{
    Q_OBJECT

private slots:
    void foldersAreWindowsOwn();
};

void WindowsFoldersTest::foldersAreWindowsOwn()
{
    const QString roaming = known_folder(FOLDERID_RoamingAppData);
    QVERIFY(!roaming.isEmpty());
    QCOMPARE(as_text(platform::state_folder()).toLower(), (roaming + u"/PrEkladyVortana"_s).toLower());
    const QString temp = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
    QCOMPARE(as_text(platform::cache_folder()).toLower(), (temp + u"/preklady_vortana"_s).toLower());
}

QTEST_MAIN(WindowsFoldersTest)
#include "windows_folders_test.moc"
