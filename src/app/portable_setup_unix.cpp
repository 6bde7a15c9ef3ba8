/*
 * Writes a menu entry with its icons for the current user and keeps the user's answer in a small
 * text file between starts. offer_menu_entry_once drives it: no answer opens the dialog, "added"
 * leads to a silent check of the existing entry, and anything else ends the matter. Both an
 * accepted dialog and the silent check write through add_menu_entry, which puts the program's path
 * into a template from the resources. The check detects a moved program by its TryExec line, so
 * writing and checking must build that line with the same helper from the same absolute path.
 */
#include "app/portable_setup.h"
#include "catalogue/app_settings.h"
#include "online/dialogs.h"
#include "platform/paths.h"
#include "theme/theme.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace portable_setup {

namespace {

// What the user answered, in the state folder: "added" or "declined".
constexpr auto kAnswerFile = "portable_menu_entry";

// Empty when there is no state folder; offer_menu_entry_once then makes no offer.
QString answer_path()
{
    const auto folder = platform::state_folder();
    if (!folder)
        return QString();
    return QString::fromStdString(platform::path_to_utf8(*folder / kAnswerFile));
}

// A missing or unreadable file reads as empty, the same as no answer yet. Trimming removes the
// line break that remember_answer appends, so the result compares equal to the bare word.
QString read_answer()
{
    QFile file(answer_path());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll()).trimmed();
}

bool remember_answer(const QString &answer)
{
    const QString path = answer_path();
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).path()))
        return false;
    // The answer replaces the old one only at commit, so an interrupted write leaves no
    // half-written word behind.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(answer.toUtf8() + '\n') > 0 && file.commit();
}

QString data_home()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString desktop_entry_path()
{
    return data_home() + u"/applications/"_s + QString::fromUtf8(app_settings::DESKTOP_ID) + u".desktop"_s;
}

// A value of the string type: backslashes and line breaks written as escapes.
QString string_value(const QString &text)
{
    QString value = text;
    // Backslashes go first: done later, the replacement would double the ones that the other
    // escapes have just added.
    value.replace(u'\\', u"\\\\"_s).replace(u'\n', u"\\n"_s).replace(u'\t', u"\\t"_s).replace(u'\r', u"\\r"_s);
    return value;
}

// The program as the one argument of Exec: always quoted, so that spaces and the shell's signs
// in a folder's name (Stažené hry, $HOME-like names) stay part of the path; quoting escapes come
// first and the string escapes on top of them, and '%' is not a field code.
QString exec_value(const QString &program)
{
    // For /opt/a$b 50% the loop gives /opt/a\$b 50%, the percent sign is then doubled, and
    // string_value doubles the backslash, so the file holds "/opt/a\\$b 50%%" with its quotes. One
    // backslash in the folder's name ends up as four.
    QString quoted;
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(u'%', u"%%"_s);
    return string_value(u'"' + quoted + u'"');
}

// Unlike Exec, the path here is neither quoted nor has its percent signs doubled; only the string
// escapes apply.
QString try_exec_line(const QString &program)
{
    return u"TryExec="_s + string_value(program);
}

// Returns false with the reason in `error`, and leaves `error` alone on success. An existing file
// stays as it was unless all the bytes were written and committed.
bool write_file(const QString &path, const QByteArray &bytes, QString &error)
{
    if (!QDir().mkpath(QFileInfo(path).path())) {
        error = u"nelze vytvořit složku %1"_s.arg(QFileInfo(path).path());
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        error = u"nelze zapsat %1 (%2)"_s.arg(path, file.errorString());
        return false;
    }
    return true;
}

// Gives empty bytes when the resource cannot be opened; for the entry's template, add_menu_entry
// catches that because the Exec line is then not found.
QByteArray resource(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Asks once: a gold default button that Return presses, and a quiet way out.
class MenuEntryOffer final : public QDialog
{
public:
    explicit MenuEntryOffer(QWidget *parent)
        : QDialog(parent)
    {
        setWindowTitle(u"Přidat do nabídky aplikací"_s);
        setFixedSize(440, 210);
        setStyleSheet(u"QDialog { background: #13132a; }\nQLabel { background: transparent; }"_s);

        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 20, 24, 20);
        layout->setSpacing(10);

        auto *title = new QLabel(u"📌 Přidat do nabídky aplikací?"_s);
        title->setStyleSheet(u"color: #f5c400; font-size: 16px; font-weight: 700;"_s);
        layout->addWidget(title);

        auto *message = new QLabel(u"Program běží přímo z rozbalené složky, takže v nabídce aplikací zatím "
                                   u"není. Mám ho tam přidat i s ikonou? Pak ho spustíš jako každý jiný program."_s);
        message->setObjectName(u"message"_s);
        message->setWordWrap(true);
        message->setStyleSheet(u"color: #aaaacc; font-size: 12px;"_s);
        layout->addWidget(message);

        auto *hint = new QLabel(u"Když složku přesuneš, stačí program jednou spustit z nového místa."_s);
        hint->setWordWrap(true);
        hint->setStyleSheet(u"color: #555577; font-size: 11px;"_s);
        layout->addWidget(hint);

        layout->addStretch();

        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        auto *decline = ghost_btn(u"Ne, díky"_s);
        decline->setObjectName(u"decline"_s);
        // Escape and the window's close button also end in reject, so they count as a refusal just
        // like this button.
        connect(decline, &QPushButton::clicked, this, &QDialog::reject);
        buttons->addWidget(decline);
        auto *add = gold_btn(u"➕ Přidat do nabídky"_s);
        add->setObjectName(u"add"_s);
        add->setDefault(true);
        connect(add, &QPushButton::clicked, this, &QDialog::accept);
        buttons->addWidget(add);
        layout->addLayout(buttons);
    }
};

} // namespace

bool runs_from_archive(const QString &program_path)
{
    return QFileInfo::exists(QFileInfo(program_path).absolutePath() + u"/qt.conf"_s);
}

QString add_menu_entry(const QString &program_path)
{
    // Made absolute because the menu starts the program from a different working folder, and
    // because the later check compares against the absolute path.
    const QString program = QFileInfo(program_path).absoluteFilePath();
    // The package's entry, with the program named by its place instead of through PATH.
    QString entry
        = QString::fromUtf8(resource(u":/menu/"_s + QString::fromUtf8(app_settings::DESKTOP_ID) + u".desktop"_s));
    // The line breaks on both sides make this match the whole Exec line, not a longer command that
    // starts the same way.
    if (!entry.contains(u"\nExec=preklady-vortana\n"_s))
        return u"chybí vzor položky nabídky"_s;
    entry.replace(
        u"\nExec=preklady-vortana\n"_s, u"\nExec="_s + exec_value(program) + u'\n' + try_exec_line(program) + u'\n');

    QString error;
    const QString icons = data_home() + u"/icons/hicolor/"_s;
    // The first failure ends the work and is returned; files already written stay, and a later run
    // writes them again.
    for (const int size : { 16, 24, 32, 48, 64, 128, 256 }) {
        const QString name = u"%1x%1/apps/preklady-vortana.png"_s.arg(size);
        if (!write_file(icons + name, resource(u":/icons/"_s + name), error))
            return error;
    }
    if (!write_file(icons + u"scalable/apps/preklady-vortana.svg"_s, resource(u":/menu/preklady-vortana.svg"_s), error))
        return error;
    // The entry last: a menu that shows it finds its icon.
    if (!write_file(desktop_entry_path(), entry.toUtf8(), error))
        return error;
    return QString();
}

QDialog *offer_menu_entry_once(
    QWidget &window, const QString &program_path, const std::function<void(const QString &)> &log)
{
    // Holds its own copy of `log`, since the dialog's handler calls it after this function has
    // returned.
    const auto say = [log](const QString &line) {
        if (log)
            log(line);
    };
    // Where the answer cannot be kept, the offer would come at every start.
    if (!runs_from_archive(program_path) || answer_path().isEmpty())
        return nullptr;

    const QString answer = read_answer();
    if (answer == u"added"_s) {
        // An entry the user has removed stays removed.
        QFile entry(desktop_entry_path());
        // An entry that cannot be opened is left alone. The line break after the path keeps
        // /opt/app from matching an entry for /opt/app2, which would leave the old place in the
        // menu.
        if (entry.open(QIODevice::ReadOnly)
            && !QString::fromUtf8(entry.readAll())
                    .contains(try_exec_line(QFileInfo(program_path).absoluteFilePath()) + u'\n')) {
            const QString error = add_menu_entry(program_path);
            say(error.isEmpty() ? u"Položka v nabídce aplikací teď spouští program z %1."_s.arg(
                    QFileInfo(program_path).absolutePath())
                                : u"❌ Položku v nabídce aplikací se nepodařilo upravit: %1"_s.arg(error));
        }
        return nullptr;
    }
    // "declined" ends here, and so would any other text in the file.
    if (!answer.isEmpty())
        return nullptr;

    auto *offer = new MenuEntryOffer(&window);
    offer->setAttribute(Qt::WA_DeleteOnClose);
    // Runs once the user has answered, long after the caller's arguments may be gone, so the path
    // is captured by copy. With the window as context, the handler is dropped if the window is
    // destroyed first, which keeps the reference to it valid.
    QObject::connect(offer, &QDialog::finished, &window, [&window, program_path, say](int result) {
        if (result != QDialog::Accepted) {
            remember_answer(u"declined"_s);
            return;
        }
        const QString error = add_menu_entry(program_path);
        if (!error.isEmpty()) {
            // Not remembered: the next start offers it again.
            const QString message = u"❌ Program se nepodařilo přidat do nabídky aplikací: %1"_s.arg(error);
            say(message);
            auto *box = new InfoDialog(u"Nabídka aplikací"_s, message, &window);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
            return;
        }
        // Stored only after the entry and all icons are written, so "added" means that the entry
        // was complete at that time.
        remember_answer(u"added"_s);
        say(u"✅ Program je v nabídce aplikací."_s);
    });
    // Returns at once instead of waiting for the answer, so the start goes on while the offer is
    // shown.
    offer->open();
    return offer;
}

} // namespace portable_setup
