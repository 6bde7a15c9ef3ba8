// Windows only: the addresses the application opens reach Windows' shell, which starts the
// program registered for their scheme (here a recorder in the throwaway Wine prefix's registry)
// with the address whole, Czech letters of a bug report's subject included.
#include "catalogue/app_settings.h"
#include "pages/bug_report.h"
#include "pages/ui_hooks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

using namespace Qt::StringLiterals;

namespace {

// The scheme's handler under `hive`\Software\Classes. Windows merges the user's classes into
// HKCR over the machine's; Wine reads HKCR from the machine's alone, so the test sets both.
void register_handler(HKEY hive, const QString &scheme, const QString &program)
{
    const std::wstring key = QString(u"Software\\Classes\\"_s + scheme).toStdWString();
    RegDeleteTreeW(hive, key.c_str());
    HKEY root = nullptr;
    QVERIFY(
        RegCreateKeyExW(hive, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root, nullptr) == ERROR_SUCCESS);
    RegSetValueExW(root, L"URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE *>(L""), sizeof(wchar_t));
    HKEY command = nullptr;
    QVERIFY(RegCreateKeyExW(root, L"shell\\open\\command", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &command, nullptr)
        == ERROR_SUCCESS);
    const std::wstring line = QString(u"\""_s + QDir::toNativeSeparators(program) + u"\" \"%1\""_s).toStdWString();
    RegSetValueExW(command, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(line.c_str()),
        DWORD((line.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(command);
    RegCloseKey(root);
}

} // namespace

class ShellOpenTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void addressReachesTheShell_data();
    void addressReachesTheShell();

private:
    QTemporaryDir dir_;
};

void ShellOpenTest::initTestCase()
{
    if (qEnvironmentVariable("PREKLADY_TEST_REGISTRY") != u"disposable"_s)
        QSKIP("changes the registry's URL handlers: runs only in the throwaway prefix of scripts/windows-tests.sh");
    QVERIFY(dir_.isValid());
    // The build machine's path; under Wine its file system is drive Z:.
    QString recorder = QStringLiteral(PREKLADY_URL_RECORDER);
    if (recorder.startsWith(u'/'))
        recorder.prepend(u"Z:"_s);
    for (HKEY hive : { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE }) {
        register_handler(hive, u"mailto"_s, recorder);
        register_handler(hive, u"https"_s, recorder);
    }
}

void ShellOpenTest::addressReachesTheShell_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("bug report mail") << bug_report_address(
        u"Hra spadne při načítání"_s, u"Čeština se nenačte, když…\nDruhý řádek & 100 %"_s);
    QTest::newRow("web page") << QByteArray(
        app_settings::YOUTUBE_URL.data(), qsizetype(app_settings::YOUTUBE_URL.size()));
}

void ShellOpenTest::addressReachesTheShell()
{
    QFETCH(QByteArray, address);
    const QString record = dir_.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
    qputenv("PREKLADY_URL_RECORD", QDir::toNativeSeparators(record).toUtf8());
    ui_hooks::open_url(QUrl::fromEncoded(address, QUrl::StrictMode));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 30000);
    // The recorder writes the whole line at once, when it closes the file.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(record).size() > 0, 5000);
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray line = file.readAll();
    // The address arrives whole and still encoded, so the mail program decodes the Czech text.
    QVERIFY2(line.contains(address), line.constData());
}

QTEST_MAIN(ShellOpenTest)
#include "shell_open_test.moc"
