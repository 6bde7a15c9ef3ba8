// Windows only: the program file carries the application's icon as a resource, in the sizes that
// Explorer, the task bar and the Start menu shortcut ask for, so it shows before the window does
// and in the installer's shortcuts.
#include <QDir>
#include <QImage>
#include <QTest>

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

using namespace Qt::StringLiterals;

class WindowsIconTest final : public QObject
{
    Q_OBJECT

private slots:
    void programFileCarriesTheIcon_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("small") << 16;
        QTest::newRow("shortcut") << 32;
        QTest::newRow("large") << 48;
        QTest::newRow("jumbo") << 256;
    }

    void programFileCarriesTheIcon()
    {
        QFETCH(int, size);
        const std::wstring program = QDir::toNativeSeparators(QStringLiteral(PREKLADY_APP_PATH)).toStdWString();
        QCOMPARE(ExtractIconExW(program.c_str(), -1, nullptr, nullptr, 0), 1u);
        HICON icon = nullptr;
        const UINT found = PrivateExtractIconsW(program.c_str(), 0, size, size, &icon, nullptr, 1, 0);
        QCOMPARE(found, 1u);
        QVERIFY(icon != nullptr);
        const QImage image = QImage::fromHICON(icon);
        DestroyIcon(icon);
        QCOMPARE(image.size(), QSize(size, size));
        // The theme's gold bubble: the picture itself, not an empty or default one.
        int gold = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const QColor c = image.pixelColor(x, y);
                gold += c.alpha() > 200 && c.red() > 200 && c.green() > 150 && c.blue() < 60;
            }
        }
        QVERIFY2(gold > size * size / 20, qPrintable(u"%1 gold pixels"_s.arg(gold)));
    }
};

QTEST_MAIN(WindowsIconTest)
#include "windows_icon_test.moc"
