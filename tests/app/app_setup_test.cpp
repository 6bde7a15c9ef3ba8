#include "app/app_setup.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

class AppSetupTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { setup_application(*qApp); }
    void toolkitTextsAreCzech();
    void segoeUiFallsBackToInstalledFonts();
};

void AppSetupTest::toolkitTextsAreCzech()
{
    // The line edit's context menu and the message boxes come from the toolkit itself.
    QCOMPARE(QCoreApplication::translate("QWidgetTextControl", "&Undo"), u"&Zpět"_s);
    QMessageBox box(QMessageBox::Warning, u"Chyba"_s, u"Vyplň prosím všechna pole."_s, QMessageBox::Cancel);
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), u"Zrušit"_s);
}

void AppSetupTest::segoeUiFallsBackToInstalledFonts()
{
    if (QFontDatabase::families().contains(u"Segoe UI"_s))
        QSKIP("Segoe UI is installed here");
    const QStringList substitutes = QFont::substitutes(u"Segoe UI"_s);
    QVERIFY2(!substitutes.isEmpty(), "no fallback for Segoe UI");
    // The toolkit keeps substitutes lower-cased.
    QVERIFY(QFontDatabase::families().contains(substitutes.first(), Qt::CaseInsensitive));
    // The colour emoji font stands behind the text font, so the icons need no slow search.
    QCOMPARE(substitutes.last(), u"noto color emoji"_s);
}

QTEST_MAIN(AppSetupTest)
#include "app_setup_test.moc"
