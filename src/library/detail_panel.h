#pragma once

#include "catalogue/catalogue.h"

#include <QFrame>
#include <QUrl>

class QVBoxLayout;
namespace library {
struct GameState;
}

// The panel beside the content page: a hint until a card is pressed, then the game's facts as
// the window read them for that press.
class DetailPanel final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DetailPanel)

public:
    explicit DetailPanel(QWidget *parent = nullptr);

    void show_placeholder();
    void show_game(const GameEntry &game, const library::GameState &state);

    QVBoxLayout *contents() const { return layout_; }

    // The address that has Steam check the game's files and put back its own, or an empty one
    // when the entry's Steam application is no plain number.
    static QUrl steam_validate_url(const GameEntry &game);

    // The end of a discard the panel asked for.
    void show_discard_outcome(const QString &entry_id, bool discarded, const QString &why);

signals:
    // "🗑 Odinstalovat" of an installed game was pressed (the entry's id).
    void uninstall_requested(const QString &entry_id);
    // The player picked the files of a translation fetched by hand and asked for the install:
    // the catalogue's path of each file, and the file that stands for it, pair by pair.
    void install_from_files_requested(
        const QString &entry_id, const QStringList &catalogue_paths, const QStringList &local_paths);
    // The user confirmed "🗑 Zahodit deník": the journal is to go, off the interface thread, and
    // the outcome to come back through show_discard_outcome.
    void journal_discard_requested(const GameEntry &game);
    // The journal is gone: the game's card and the panel show the state read afresh.
    void journal_discarded(const QString &entry_id);

private:
    void add_ways_out(const GameEntry &game, const library::GameState &state);
    void discard_journal(const GameEntry &game, bool unreadable);
    void install_from_files(const GameEntry &game);

    QVBoxLayout *layout_ = nullptr;
};
