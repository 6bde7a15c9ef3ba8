#pragma once

#include "catalogue/catalogue.h"

#include <QFrame>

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

signals:
    // "🗑 Odinstalovat" of an installed game was pressed (the entry's id).
    void uninstall_requested(const QString &entry_id);

private:
    QVBoxLayout *layout_ = nullptr;
};
