/*
 * Checks the theme's button factories, application style sheet and palette against literal
 * expected values, so a changed colour, size or space in them fails here. Qt Test runs the private
 * slots in declaration order and feeds the button check from its table of rows. The button slots
 * build their own widgets and the rule slot reads a constant, so none of them depends on another.
 * The palette slot comes last and changes the application-wide theme, which then stays set until
 * the process ends.
 */
#include "theme/theme.h"

#include <QApplication>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

class ThemeTest final : public QObject
{
    Q_OBJECT

private slots:
    void buttonSheets_data();
    void buttonSheets();
    void captionChangeKeepsSheet();
    void styleHoldsTwelveRulesInOrder();
    void fusionAndTwoRolePalette();
};

// Each row gives the factory arguments and the complete sheet expected back. The comparison is
// exact, so the line breaks between rules and the spaces inside them count too. Gold rows leave
// the colour null, because gold_btn takes none.
void ThemeTest::buttonSheets_data()
{
    QTest::addColumn<bool>("gold");
    QTest::addColumn<QString>("color");
    QTest::addColumn<bool>("small");
    QTest::addColumn<QString>("sheet");

    QTest::newRow("gold normal")
        << true << QString() << false
        << u"QPushButton { background: #f5c400; color: #0d0d1a; border-radius: 6px; font-weight: 700; "
           u"font-size: 13px; padding: 8px 18px; }\nQPushButton:hover { background: #ffd700; }\n"
           u"QPushButton:disabled { background: #555; color: #888; }\n"
           u"QPushButton:focus { outline: 2px solid #0d0d1a; outline-radius: 4px; }"_s;
    QTest::newRow("gold small")
        << true << QString() << true
        << u"QPushButton { background: #f5c400; color: #0d0d1a; border-radius: 6px; font-weight: 700; "
           u"font-size: 11px; padding: 5px 12px; }\nQPushButton:hover { background: #ffd700; }\n"
           u"QPushButton:disabled { background: #555; color: #888; }\n"
           u"QPushButton:focus { outline: 2px solid #0d0d1a; outline-radius: 4px; }"_s;
    QTest::newRow("ghost default normal")
        << false << u"#7777aa"_s << false
        << u"QPushButton { background: transparent; color: #7777aa; border: 1px solid rgba(255,255,255,0.1); "
           u"border-radius: 6px; font-weight: 600; font-size: 12px; padding: 7px 14px; }\n"
           u"QPushButton:hover { color: #e74c3c; border-color: rgba(231,76,60,0.4); "
           u"background: rgba(231,76,60,0.08); }\n"
           u"QPushButton:focus { outline: 2px solid #f5c400; outline-radius: 4px; }"_s;
    QTest::newRow("ghost red small")
        << false << u"#f44336"_s << true
        << u"QPushButton { background: transparent; color: #f44336; border: 1px solid rgba(255,255,255,0.1); "
           u"border-radius: 6px; font-weight: 600; font-size: 11px; padding: 5px 10px; }\n"
           u"QPushButton:hover { color: #e74c3c; border-color: rgba(231,76,60,0.4); "
           u"background: rgba(231,76,60,0.08); }\n"
           u"QPushButton:focus { outline: 2px solid #f5c400; outline-radius: 4px; }"_s;
}

void ThemeTest::buttonSheets()
{
    QFETCH(bool, gold);
    QFETCH(QString, color);
    QFETCH(bool, small);
    QFETCH(QString, sheet);

    // With no parent to delete it, the button belongs to the unique_ptr, which also frees it when
    // a failed check returns early.
    std::unique_ptr<QPushButton> button(gold ? gold_btn(u"Uložit"_s, small) : ghost_btn(u"Zrušit"_s, color, small));
    QCOMPARE(button->styleSheet(), sheet);
    QCOMPARE(button->text(), gold ? u"Uložit"_s : u"Zrušit"_s);
    // The factories only build: no parent, no object name, no size, no tooltip.
    QVERIFY(button->parent() == nullptr);
    QVERIFY(button->objectName().isEmpty());
    QVERIFY(button->toolTip().isEmpty());
    QCOMPARE(button->minimumSize(), QSize(0, 0));
}

void ThemeTest::captionChangeKeepsSheet()
{
    std::unique_ptr<QPushButton> button(gold_btn(u"⬇ Nainstalovat"_s, true));
    const QString sheet = button->styleSheet();
    // Disabling must leave the sheet text alone: the grey look comes from the :disabled rule
    // already inside it.
    button->setEnabled(false);
    button->setText(u"Instaluji..."_s);
    QCOMPARE(button->styleSheet(), sheet);

    // The default colour of the outlined button is the muted text colour.
    std::unique_ptr<QPushButton> ghost(ghost_btn(u"🗑 Odinstalovat"_s));
    // The table passes its ghost colours explicitly, so the default argument is exercised here.
    QVERIFY(ghost->styleSheet().contains(u"color: #7777aa;"_s));
}

// Order matters as well as presence: between rules of equal specificity, Qt lets the later one
// win.
void ThemeTest::styleHoldsTwelveRulesInOrder()
{
    const QStringList selectors = {
        u"QMainWindow, QWidget#root"_s,
        u"QWidget"_s,
        u"QScrollArea"_s,
        u"QScrollBar:vertical"_s,
        u"QScrollBar::handle:vertical"_s,
        u"QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"_s,
        u"QLineEdit"_s,
        u"QLineEdit:focus"_s,
        u"QLabel"_s,
        u"QPushButton"_s,
        u"QProgressBar"_s,
        u"QProgressBar::chunk"_s,
    };
    QStringList found;
    // Captures the text before each brace pair as the selector; "QLabel { a }\nQPushButton { b }"
    // yields "QLabel" and, once trimmed of its line break, "QPushButton". This relies on rules
    // without nested braces.
    static const QRegularExpression rule(u"([^{}]+)\\{([^{}]*)\\}"_s);
    for (auto it = rule.globalMatch(STYLE); it.hasNext();)
        found << it.next().captured(1).trimmed();
    QCOMPARE(found, selectors);
    QVERIFY(STYLE.contains(u"QWidget { background-color: transparent; color: #e8e8ff; font-family: 'Segoe UI'; }"_s));
    QVERIFY(STYLE.contains(u"QScrollBar:vertical { background: #13132a; width: 6px; border-radius: 3px; }"_s));
    QVERIFY(STYLE.contains(u"stop:0 #f5c400, stop:1 #ffd700"_s));
}

void ThemeTest::fusionAndTwoRolePalette()
{
    apply_theme(*qApp);
    // Lower-cased because the string comparison is case-sensitive.
    QCOMPARE(QApplication::style()->name().toLower(), u"fusion"_s);
    const QPalette palette = QApplication::palette();
    // The disabled group is checked too, so greyed-out widgets must keep the same two colours.
    // They equal sheet colours: 13, 13, 26 is #0d0d1a and 232, 232, 255 is #e8e8ff.
    for (const auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        QCOMPARE(palette.color(group, QPalette::Window), QColor(13, 13, 26));
        QCOMPARE(palette.color(group, QPalette::WindowText), QColor(232, 232, 255));
    }
}

// Creates the QApplication that the widgets and qApp need before any slot runs.
QTEST_MAIN(ThemeTest)
#include "theme_test.moc"
