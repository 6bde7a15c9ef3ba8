#include "app/app_setup.h"
#include "app/mainwindow.h"
#include "isolated_folders.h"
#include "qt_environment.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

#include <optional>

using namespace Qt::StringLiterals;

class AppSetupTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void toolkitTextsAreCzech();
    void segoeUiFallsBackToInstalledFonts();
    void czechTextAndSignsHaveGlyphs_data();
    void czechTextAndSignsHaveGlyphs();
    void windowShowsTheApplicationIcon();

private:
    QTemporaryDir home_;
    std::optional<test_support::IsolatedFolders> folders_;
};

void AppSetupTest::initTestCase()
{
    QVERIFY(home_.isValid());
    folders_.emplace(home_.path().toStdString());
    setup_application(*qApp);
}

void AppSetupTest::toolkitTextsAreCzech()
{
    // The line edit's context menu and the message boxes come from the toolkit itself.
    QCOMPARE(QCoreApplication::translate("QWidgetTextControl", "&Undo"), u"&Zpět"_s);
    QMessageBox box(QMessageBox::Warning, u"Chyba"_s, u"Vyplň prosím všechna pole."_s, QMessageBox::Cancel);
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), u"Zrušit"_s);
}

void AppSetupTest::segoeUiFallsBackToInstalledFonts()
{
    const QStringList substitutes = QFont::substitutes(u"Segoe UI"_s);
#ifdef Q_OS_WIN
    // Windows has Segoe UI itself: only its own emoji and symbol fonts stand behind it, never a
    // Linux family that would send every lookup through the whole font list.
    for (const QString &family : substitutes) {
        QVERIFY2(family.startsWith(u"segoe ui "_s, Qt::CaseInsensitive), qPrintable(family));
        QVERIFY(QFontDatabase::families().contains(family, Qt::CaseInsensitive));
    }
#else
    if (QFontDatabase::families().contains(u"Segoe UI"_s))
        QSKIP("Segoe UI is installed here");
    QVERIFY2(!substitutes.isEmpty(), "no fallback for Segoe UI");
    // The toolkit keeps substitutes lower-cased.
    QVERIFY(QFontDatabase::families().contains(substitutes.first(), Qt::CaseInsensitive));
    // The colour emoji font stands behind the text font and DejaVu Sans behind that, so the
    // icons and the signs that neither has need no slow search.
    QCOMPARE(substitutes.mid(substitutes.size() - 2), QStringList({ u"noto color emoji"_s, u"dejavu sans"_s }));
#endif
}

void AppSetupTest::czechTextAndSignsHaveGlyphs_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("Czech letters") << u"Příliš žluťoučký kůň úpěl ďábelské ódy – ĚŠČŘŽÝÁÍÉŮÚŇŤĎ"_s;
    QTest::newRow("installed") << u"✓ Nainstalováno"_s;
    QTest::newRow("download") << u"⬇ Nainstalovat"_s;
    QTest::newRow("warning") << u"⚠ Nedokončeno"_s;
    QTest::newRow("undo") << u"↩ Vrátit změny"_s;
    QTest::newRow("refresh") << u"⟳ Obnovit katalog"_s;
    QTest::newRow("emoji") << u"🎉 Čeština úspěšně nainstalována!"_s;
}

// Every character the texts use is drawn by some installed font, through the fallbacks the
// program sets up: no empty boxes.
void AppSetupTest::czechTextAndSignsHaveGlyphs()
{
    QFETCH(QString, text);
    QFont font(u"Segoe UI"_s);
    font.setPixelSize(13);
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    qsizetype glyphs = 0;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        for (const quint32 index : run.glyphIndexes()) {
            QVERIFY2(index != 0, qPrintable(u"no glyph in %1 for \"%2\""_s.arg(run.rawFont().familyName(), text)));
            ++glyphs;
        }
    }
    QVERIFY(glyphs > 0);
}

void AppSetupTest::windowShowsTheApplicationIcon()
{
    MainWindow window;
    QVERIFY(QTest::qWaitFor([&window] { return !window.recovering(); }));
    show_main_window(window);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // It comes right after the window's first paint.
    QTRY_VERIFY(!window.windowIcon().isNull());
    const QIcon icon = window.windowIcon();
    // Every size is drawn for itself, none scaled from another.
    const QList<QSize> sizes { { 16, 16 }, { 24, 24 }, { 32, 32 }, { 48, 48 }, { 64, 64 }, { 128, 128 }, { 256, 256 } };
    QCOMPARE(icon.availableSizes(), sizes);
    // The theme's gold bubble on its dark ground: the picture was found, not an empty one.
    const QImage image = icon.pixmap(QSize(256, 256)).toImage();
    const QColor bubble = image.pixelColor(200, 100);
    const QColor ground = image.pixelColor(24, 128);
    QVERIFY2(bubble.red() > 230 && bubble.green() > 180 && bubble.blue() < 40, qPrintable(bubble.name()));
    QVERIFY2(ground.red() < 40 && ground.green() < 40 && ground.blue() < 70, qPrintable(ground.name()));
    QCOMPARE(QGuiApplication::desktopFileName(), u"cz.vortana.preklady"_s);
}

QTEST_MAIN(AppSetupTest)
#include "app_setup_test.moc"
