/*
 * Builds the dialog that installs a translation from files the user downloaded in a browser. The
 * constructor lists the files the game needs with their links and leaves the install button
 * disabled. Picking a folder runs pick_folder and then choose_folder, which checks the folder's
 * files against the game and rebuilds files_. The button follows that result, so the dialog can be
 * accepted through it only while files_ holds a complete set. Accepting just closes the dialog; no
 * installation is started here.
 */
#include "library/local_install_dialog.h"

#include "install/core/local_files.h"
#include "pages/ui_hooks.h"
#include "platform/paths.h"
#include "theme/theme.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The text after the last slash. For "lang/cs/game.pak" the slash is at 7, so mid(8) gives
// "game.pak"; without a slash lastIndexOf gives -1 and mid(0) keeps the whole text.
QString last_part(const std::string &path)
{
    const QString text = QString::fromStdString(path);
    return text.mid(text.lastIndexOf(u'/') + 1);
}

} // namespace

// The dialog keeps its own copy of the entry, so later folder checks do not depend on the
// caller's. The parameter is moved from, hence the body reads game_ only.
LocalInstallDialog::LocalInstallDialog(GameEntry game, QWidget *parent)
    : QDialog(parent)
    , game_(std::move(game))
{
    setWindowTitle(u"Nainstalovat ze stažených souborů – Překlady od VORTANA"_s);
    setMinimumWidth(520);
    setStyleSheet(u"QDialog { background: "_s % colour::panel % u"; color: "_s % colour::text
        % u"; }\n"
          u"QLabel { color: "_s
        % colour::text_soft % u"; font-size: 12px; }"_s);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(10);

    auto *title = new QLabel(u"📂 Nainstalovat ze stažených souborů"_s);
    title->setStyleSheet(u"font-size: 18px; font-weight: 700; color: "_s % colour::gold % u";"_s);
    layout->addWidget(title);
    // An entry without a name shows its id. Plain text keeps any markup characters in the name
    // literal.
    auto *name = new QLabel(QString::fromStdString(game_.name.value_or(game_.id)));
    name->setTextFormat(Qt::PlainText);
    name->setStyleSheet(u"font-size: 14px; font-weight: 700; color: "_s % colour::text % u";"_s);
    layout->addWidget(name);
    auto *hint = new QLabel(u"Když Google Drive stahování odmítá, stáhni tyto soubory v prohlížeči (u velkého "
                            u"souboru „Stáhnout i tak“) a vyber složku, kam se uložily. Soubory zkontroluji "
                            u"stejně jako při stahování."_s);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    const std::vector<GameFile> files = get_game_files(game_);
    for (const GameFile &file : files) {
        auto *row = new QLabel;
        // The row is rich text for its link, so the name and the address are both escaped: "a&b"
        // is written as "a&amp;b", and linkActivated hands back "a&b". The tooltip carries the
        // file's full relative name, which the row shortens.
        row->setTextFormat(Qt::RichText);
        row->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        row->setText(u"• <b>"_s % last_part(file.file).toHtmlEscaped() % u"</b> &nbsp;<a style=\"color: "_s
            % colour::gold % u"\" href=\""_s % QString::fromStdString(file.download_url).toHtmlEscaped()
            % u"\">odkaz</a>"_s);
        row->setToolTip(QString::fromStdString(file.file));
        connect(row, &QLabel::linkActivated, this,
            [](const QString &link) { ui_hooks::open_url(QUrl(link, QUrl::StrictMode)); });
        layout->addWidget(row);
    }

    auto *tools = new QHBoxLayout;
    QPushButton *links = ghost_btn(u"🌐 Otevřít odkazy"_s, QString(colour::muted), true);
    links->setObjectName(u"local_install_links"_s);
    // The list is captured by value, because the local one is gone once the constructor returns.
    connect(links, &QPushButton::clicked, this, [files] {
        for (const GameFile &file : files)
            ui_hooks::open_url(QUrl(QString::fromStdString(file.download_url), QUrl::StrictMode));
    });
    tools->addWidget(links);
    QPushButton *folder = ghost_btn(u"📁 Vybrat složku…"_s, QString(colour::muted), true);
    folder->setObjectName(u"local_install_folder"_s);
    connect(folder, &QPushButton::clicked, this, &LocalInstallDialog::pick_folder);
    tools->addWidget(folder);
    tools->addStretch();
    layout->addLayout(tools);

    folder_label_ = new QLabel(u"Složka zatím není vybraná."_s);
    folder_label_->setTextFormat(Qt::PlainText);
    folder_label_->setWordWrap(true);
    layout->addWidget(folder_label_);
    result_ = new QLabel;
    result_->setObjectName(u"local_install_result"_s);
    result_->setTextFormat(Qt::PlainText);
    result_->setWordWrap(true);
    layout->addWidget(result_);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton *cancel = ghost_btn(u"Zrušit"_s);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    install_ = gold_btn(u"📂 Nainstalovat"_s);
    install_->setObjectName(u"local_install_start"_s);
    // Only choose_folder enables this, after a folder passes.
    install_->setEnabled(false);
    connect(install_, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(install_);
    layout->addLayout(buttons);
}

// A cancelled choice comes back empty and leaves the previous folder, its result and the button as
// they were.
void LocalInstallDialog::pick_folder()
{
    const QString start = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString folder = ui_hooks::choose_folder(this, u"Složka se staženými soubory"_s, start);
    if (!folder.isEmpty())
        choose_folder(folder);
}

// Each call starts afresh, so files from two folders never mix. A found file's path is read only
// when its problem is empty.
void LocalInstallDialog::choose_folder(const QString &folder)
{
    files_.clear();
    folder_label_->setText(u"Složka: "_s % QDir::toNativeSeparators(folder));
    QStringList problems;
    for (const install_job::LocalFile &found :
        install_job::find_local_files(game_, platform::path_from_utf8(folder.toStdString()))) {
        if (!found.problem.empty())
            problems << u"❌ "_s % QString::fromStdString(found.problem);
        else
            files_[found.file] = *found.path;
    }
    // One file that does not pass keeps the game as it is: nothing is offered.
    const bool ready = problems.isEmpty() && !files_.empty();
    // With two files found and a third failing, the two are dropped as well, so files_ is either
    // complete or empty. No findings at all also count as not ready, and the result text is then
    // empty.
    if (!ready)
        files_.clear();
    result_->setText(ready ? u"✅ Všechny soubory jsou v pořádku."_s : problems.join(u'\n'));
    result_->setStyleSheet(u"font-size: 12px; color: "_s % (ready ? colour::green : colour::red) % u";"_s);
    install_->setEnabled(ready);
}
