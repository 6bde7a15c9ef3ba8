// Our own texts follow the Czech rules written in theme.h: read from the sources' string
// literals, each is checked for "..." in place of "…", a plain space between a number and its
// unit, the formal address, "Chyba:" repeated inside a failure, and a date in another form than
// "5. 1. 2027". The texts that must stay word for word as they were given are listed below.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Given word for word (some only as the piece that the code puts around a name or a number),
// so they stay as they are.
const QSet<QString> kGivenTexts {
    u"Instaluji..."_s,
    u"Odinstalovávám..."_s,
    u"🔍  Hledat hru..."_s,
    u"🔍 Hledám hru v Steam knihovně..."_s,
    u"🔍 Hledám hru..."_s,
    u"⏳ Načítám novinky..."_s,
    u"Připojuji se k serveru..."_s,
    u"Popiš co se stalo, jaká chyba se zobrazila, jaký operační systém používáš..."_s,
    // "⬇ Stahování {label}... {pct}%", "⬇ Stahuji {fname}...", "💾 Zálohuji {fname}...",
    // "♻ Obnovovám {fname}..."
    u"... "_s,
    u"..."_s,
    // "Velikost cache: 0 B"
    u"0 B"_s,
    // "❌ Chyba: {e}"
    u"Chyba: "_s,
};

struct Literal {
    QString file;
    int line = 0;
    QString text;
};

// The string literals of a line, up to a comment that follows the code.
QList<QString> literals_of(const QString &line)
{
    static const QRegularExpression literal(uR"re((?:u8|u|L)?"((?:[^"\\]|\\.)*)")re"_s);
    QList<QString> found;
    qsizetype from = 0;
    for (auto it = literal.globalMatch(line); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (line.mid(from, match.capturedStart() - from).contains(u"//"_s))
            break;
        found << match.captured(1);
        from = match.capturedEnd();
    }
    return found;
}

QList<Literal> source_literals()
{
    QList<Literal> all;
    QDirIterator files(
        QStringLiteral(PREKLADY_SOURCE_DIR), { u"*.cpp"_s, u"*.h"_s }, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // The maker's command-line tool speaks English to the maker.
        if (path.contains(u"/tools/"_s))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        static const QRegularExpression diagnostic(u"\\bq(C?(Debug|Info|Warning|Critical)|Fatal)\\("_s);
        int number = 0;
        // The developer's own diagnostics are English and go to no player: a statement that
        // starts with one is passed over to its end.
        bool in_diagnostic = false;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine());
            ++number;
            in_diagnostic = in_diagnostic || line.contains(diagnostic);
            if (in_diagnostic) {
                in_diagnostic = !line.trimmed().endsWith(u';');
                continue;
            }
            if (line.trimmed().startsWith(u"//"_s))
                continue;
            for (const QString &text : literals_of(line))
                all << Literal { path.mid(qsizetype(sizeof(PREKLADY_SOURCE_DIR))), number, text };
        }
    }
    return all;
}

// What breaks a rule in one literal, or nothing.
QString broken_rule(const QString &text)
{
    static const QRegularExpression czech(u"[áčďéěíňóřšťúůýžÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ]"_s);
    static const QRegularExpression unit_after_number(u"(\\d|%\\d|\\}) (B|KB|MB|GB|TB|KiB|MiB|s|ms|min|h|%)(\\W|$)"_s);
    static const QRegularExpression unit_after_piece(u"^ (B|KB|MB|GB|TB|KiB|MiB|MB/s|KiB/s|s|ms|min|h|%)(\\W|$)"_s);
    static const QRegularExpression formal(u"\\b\\w{2,}te\\b"_s, QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression plain_date(u"d\\. M\\. yyyy|yyyy-MM-dd|dd\\.MM\\.yyyy"_s);
    if (kGivenTexts.contains(text))
        return {};
    if (text.contains(u"..."_s))
        return u"\"...\" in place of \"…\""_s;
    if (text.contains(unit_after_number) || text.contains(unit_after_piece))
        return u"a plain space between a number and its unit"_s;
    // ("načte", "přečte": a verb's third person, not an address)
    for (auto it = formal.globalMatch(text); text.contains(czech) && it.hasNext();) {
        if (const QString word = it.next().captured(); !word.endsWith(u"čte"_s))
            return u"the formal address ("_s + word + u')';
    }
    if (text.startsWith(u"Chyba: "_s))
        return u"\"Chyba:\" inside a failure"_s;
    if (text.contains(plain_date))
        return u"a date not written as \"5. 1. 2027\" with non-breaking spaces"_s;
    return {};
}

} // namespace

class CzechTextsTest final : public QObject
{
    Q_OBJECT

private slots:
    void rulesCatchWhatTheyAreFor_data();
    void rulesCatchWhatTheyAreFor();
    void ourTextsFollowTheRules();
};

void CzechTextsTest::rulesCatchWhatTheyAreFor_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("broken");
    QTest::newRow("three dots") << u"Vracím změny..."_s << true;
    QTest::newRow("ellipsis") << u"Vracím změny…"_s << false;
    QTest::newRow("plain space before MB") << u"%1 MB"_s << true;
    QTest::newRow("piece after a number") << u" s..."_s << true;
    QTest::newRow("non-breaking space") << u"%1\u00A0MB"_s << false;
    QTest::newRow("formal address") << u"odstraňte ho a zkuste to znovu"_s << true;
    QTest::newRow("informal address") << u"odstraň ho a zkus to znovu"_s << false;
    QTest::newRow("word ending in te, not Czech") << u"Delete"_s << false;
    QTest::newRow("a verb's third person") << u"Čekám, až se načte stav her…"_s << false;
    QTest::newRow("Chyba repeated") << u"Chyba: Neočekávaná chyba úlohy."_s << true;
    QTest::newRow("ISO date shown") << u"yyyy-MM-dd"_s << true;
    QTest::newRow("Czech date, plain spaces") << u"d. M. yyyy"_s << true;
    QTest::newRow("a given text stays") << u"🔍 Hledám hru..."_s << false;
}

void CzechTextsTest::rulesCatchWhatTheyAreFor()
{
    QFETCH(QString, text);
    QFETCH(bool, broken);
    QCOMPARE(!broken_rule(text).isEmpty(), broken);
}

void CzechTextsTest::ourTextsFollowTheRules()
{
    const QList<Literal> literals = source_literals();
    QVERIFY(literals.size() > 500);
    QStringList broken;
    for (const Literal &literal : literals) {
        if (const QString rule = broken_rule(literal.text); !rule.isEmpty())
            broken << literal.file % u':' % QString::number(literal.line) % u": "_s % rule % u": "_s % literal.text;
    }
    // One line each: a long message would be cut.
    for (const QString &line : std::as_const(broken))
        qWarning().noquote() << line;
    QVERIFY2(broken.isEmpty(), qPrintable(QString::number(broken.size()) + u" texts break a rule"_s));
}

QTEST_MAIN(CzechTextsTest)
#include "czech_texts_test.moc"
