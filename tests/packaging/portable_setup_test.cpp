#include "app/portable_setup.h"
#include "isolated_folders.h"
#include "platform/paths.h"
#include "qt_environment.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The Exec key's program as a launcher reads it: the string escapes first, then the quoting,
// then "%%" as one '%'.
QString exec_program(const QString &entry)
{
    // Stays empty if the entry has no Exec line; the quote check below then returns its marker
    // text.
    QString value;
    for (const QString &line : entry.split(u'\n'))
        if (line.startsWith(u"Exec="_s))
            value = line.mid(5);
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash at the very end gets a null character as its follower, matches no escape and
        // is kept as it is.
        const QChar next = i + 1 < value.size() ? value[i + 1] : QChar();
        // A backslash before another character is left for the quoting pass. In the file, \\$HOME
        // becomes \$HOME here and $HOME in the loop below.
        if (value[i] == u'\\' && QStringView(u"\\nts").contains(next)) {
            unescaped += next == u'n' ? u'\n' : next == u't' ? u'\t' : next == u's' ? u' ' : u'\\';
            ++i;
        } else {
            unescaped += value[i];
        }
    }
    // The size check keeps a lone quote from counting as both the opening and the closing one. The
    // marker text shows the faulty value in the failed comparison.
    if (unescaped.size() < 2 || !unescaped.startsWith(u'"') || !unescaped.endsWith(u'"'))
        return u"<not one quoted argument: %1>"_s.arg(unescaped);
    QString program;
    // Runs between the outer quotes. The condition leaves one more character after i, so skipping
    // a backslash cannot step past the end.
    for (qsizetype i = 1; i + 1 < unescaped.size(); ++i) {
        if (unescaped[i] == u'\\')
            ++i;
        program += unescaped[i];
    }
    return program.replace(u"%%"_s, u"%"_s);
}

// A file that cannot be opened reads as an empty string, just like an empty file, so callers have
// to test for content.
QString read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class PortableSetupTest final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void offeredOnlyFromTheArchiveAndOnce_data();
    void offeredOnlyFromTheArchiveAndOnce();
    void addingWritesTheEntryAndIcons();
    void decliningWritesNothing();
    void entryFollowsAMovedFolder();

private:
    // A program folder as the archive unpacks it.
    QString unpacked_program(const QString &folder_name, bool with_qt_conf = true);
    // Built from the current home_, so it may be called only after init() has created one.
    QString entry_path() const { return home_->path() + u"/share/applications/cz.vortana.preklady.desktop"_s; }

    // Declared first and so destroyed last: the window and the redirected folders go before the
    // directory is deleted.
    std::unique_ptr<QTemporaryDir> home_;
    std::optional<test_support::IsolatedFolders> folders_;
    // Parent of the offered dialogs. Replacing it in init() also deletes dialogs that are still
    // its children.
    std::unique_ptr<QWidget> window_;
};

void PortableSetupTest::init()
{
    home_ = std::make_unique<QTemporaryDir>();
    QVERIFY(home_->isValid());
    // Has to follow the new home_, whose path it takes. The tests then look for the entry and
    // icons under "share" in that home.
    folders_.emplace(home_->path().toStdString());
    window_ = std::make_unique<QWidget>();
    window_->show();
}

// Returns the path of an empty executable file, which the tests name but do not start. A slash in
// folder_name gives nested folders, as mkpath() creates the whole chain.
QString PortableSetupTest::unpacked_program(const QString &folder_name, bool with_qt_conf)
{
    const QString folder = home_->path() + u'/' + folder_name;
    QDir().mkpath(folder);
    if (with_qt_conf) {
        QFile conf(folder + u"/qt.conf"_s);
        conf.open(QIODevice::WriteOnly);
        conf.write("[Paths]\nPrefix = .\n");
    }
    QFile program(folder + u"/preklady-vortana"_s);
    program.open(QIODevice::WriteOnly);
    // Comes after open(), which creates the file whose permissions are set.
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return program.fileName();
}

void PortableSetupTest::offeredOnlyFromTheArchiveAndOnce_data()
{
    QTest::addColumn<bool>("with_qt_conf");
    // The word stored by an earlier start; an empty one means that no answer file is written.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("offered");
    QTest::newRow("first start from the archive") << true << QString() << true;
    QTest::newRow("a folder without qt.conf (a package, a build)") << false << QString() << false;
    QTest::newRow("declined before") << true << u"declined"_s << false;
    QTest::newRow("added before") << true << u"added"_s << false;
}

void PortableSetupTest::offeredOnlyFromTheArchiveAndOnce()
{
    QFETCH(bool, with_qt_conf);
    QFETCH(QString, answer);
    QFETCH(bool, offered);
    const QString program = unpacked_program(u"preklady-vortana-1.0.4a-linux-x86_64"_s, with_qt_conf);
    // The answer has to be on disk before the offer is requested, since that call decides whether
    // to ask.
    if (!answer.isEmpty()) {
        const QString state = QString::fromStdString(platform::path_to_utf8(*platform::state_folder()));
        QDir().mkpath(state);
        QFile file(state + u"/portable_menu_entry"_s);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(answer.toUtf8() + '\n');
    }
    // Depends on the folder alone, not on an earlier answer: the "declined before" row expects
    // true here and still no dialog below.
    QCOMPARE(portable_setup::runs_from_archive(program), with_qt_conf);
    QDialog *offer = portable_setup::offer_menu_entry_once(*window_, program);
    QCOMPARE(offer != nullptr, offered);
    if (offer) {
        QVERIFY(offer->isVisible());
        QCOMPARE(offer->parentWidget(), window_.get());
        offer->close();
    }
    // Holds for all rows. Closing the dialog writes no entry, and neither does a stored "added"
    // whose entry is absent.
    QVERIFY(!QFile::exists(entry_path()));
}

void PortableSetupTest::addingWritesTheEntryAndIcons()
{
    // A folder name with a space, Czech letters and signs that the Exec key must quote or escape.
    const QString program = unpacked_program(u"Stažené hry/Překlady $HOME \"v\" 100% \\ `x`"_s);
    QStringList logged;
    QDialog *offer
        = portable_setup::offer_menu_entry_once(*window_, program, [&logged](const QString &line) { logged << line; });
    QVERIFY(offer);
    auto *add = offer->findChild<QPushButton *>(u"add"_s);
    QVERIFY(add);
    // The Return key below goes to the dialog, not to the button, so it reaches "add" only while
    // that is the default.
    QVERIFY(add->isDefault());
    QTest::keyClick(offer, Qt::Key_Return);

    const QString entry = read(entry_path());
    QVERIFY2(!entry.isEmpty(), qPrintable(entry_path()));
    QCOMPARE(exec_program(entry), program);
    // The line breaks on both sides pin the whole line, so a longer icon name would not match.
    QVERIFY(entry.contains(u"\nIcon=preklady-vortana\n"_s));
    QVERIFY(entry.contains(u"\nName=Překlady od VORTANA\n"_s));
    QCOMPARE(logged, QStringList { u"✅ Program je v nabídce aplikací."_s });

    const QString icons = home_->path() + u"/share/icons/hicolor/"_s;
    for (const int size : { 16, 24, 32, 48, 64, 128, 256 }) {
        // arg() fills both places of %1, giving "16x16" for 16. A missing or unreadable picture
        // loads as a null image of size 0 x 0 and fails the comparison too.
        const QImage icon(icons + u"%1x%1/apps/preklady-vortana.png"_s.arg(size));
        QCOMPARE(icon.size(), QSize(size, size));
    }
    QVERIFY(read(icons + u"scalable/apps/preklady-vortana.svg"_s).contains(u"<svg"_s));

    const QString validator = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
    // The validator is optional: where it is not installed, this check is left out and the test
    // goes on.
    if (!validator.isEmpty()) {
        QProcess validate;
        validate.start(validator, { entry_path() });
        QVERIFY(validate.waitForFinished());
        const QString said = QString::fromUtf8(validate.readAll());
        // The output is searched as well, because the validator can print a warning and still exit
        // with 0.
        QVERIFY2(
            validate.exitCode() == 0 && !said.contains(u"error:"_s) && !said.contains(u"warning:"_s), qPrintable(said));
    }

    // Answered: not offered again, and the entry stays as written.
    QVERIFY(!portable_setup::offer_menu_entry_once(*window_, program));
    QCOMPARE(read(entry_path()), entry);
}

void PortableSetupTest::decliningWritesNothing()
{
    const QString program = unpacked_program(u"preklady-vortana-1.0.4a-linux-x86_64"_s);
    QDialog *offer = portable_setup::offer_menu_entry_once(*window_, program);
    QVERIFY(offer);
    QTest::mouseClick(offer->findChild<QPushButton *>(u"decline"_s), Qt::LeftButton);
    QVERIFY(!QFile::exists(entry_path()));
    // The icons folder as a whole must be absent, which can be asked because the home is new for
    // this test.
    QVERIFY(!QDir(home_->path() + u"/share/icons"_s).exists());
    // The refusal has to be remembered: the same program in the same home gets no second dialog.
    QVERIFY(!portable_setup::offer_menu_entry_once(*window_, program));
}

void PortableSetupTest::entryFollowsAMovedFolder()
{
    const QString old_program = unpacked_program(u"Stažené/preklady-vortana-1.0.4a-linux-x86_64"_s);
    QDialog *offer = portable_setup::offer_menu_entry_once(*window_, old_program);
    QVERIFY(offer);
    // Accepts without pressing the button, so the entry must be written on acceptance of the
    // dialog itself.
    offer->accept();
    QCOMPARE(exec_program(read(entry_path())), old_program);

    // Moved: the entry follows without asking.
    const QString new_program = unpacked_program(u"Hry/Překlady od VORTANA"_s);
    QStringList logged;
    // The move is played by a second folder with another program path; the old one stays on disk.
    // A null result means no dialog, and the entry must be rewritten by the time the call returns.
    QVERIFY(!portable_setup::offer_menu_entry_once(
        *window_, new_program, [&logged](const QString &line) { logged << line; }));
    QCOMPARE(exec_program(read(entry_path())), new_program);
    QCOMPARE(logged.size(), 1);

    // An entry the user removed is not brought back.
    QVERIFY(QFile::remove(entry_path()));
    // old_program differs from the path last written, so this also shows that a changed path alone
    // does not recreate a removed entry.
    QVERIFY(!portable_setup::offer_menu_entry_once(*window_, old_program));
    QVERIFY(!QFile::exists(entry_path()));
}

QTEST_MAIN(PortableSetupTest)
#include "portable_setup_test.moc"
