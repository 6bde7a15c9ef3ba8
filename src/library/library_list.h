#pragma once

#include "install/job_action.h"
#include "library/game_card.h"

#include <QListView>
#include <QTimer>

#include <cstddef>

class GameCard;
class LibraryFilter;

// The library list: the rows of a LibraryFilter, painted by GameCard, at the full height
// of its rows inside the page that scrolls it. It only shows and asks: a press on a card's
// action, Return or Space on the current row, or an assistive tool's action asks for the job
// (action_requested) and whoever starts jobs marks the row busy; a busy row takes no further
// press of its action until its job ends. The current row stays where the press was. Up and
// Down go from card to card, Left and Right between a busy card's cancel and its action.
class LibraryList final : public QListView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibraryList)

public:
    LibraryList(LibraryFilter &rows, QWidget *parent);
    ~LibraryList() override;

    LibraryFilter &rows() const { return rows_; }
    GameCard &card_delegate() const { return *delegate_; }

    // What a press on the entry's row does: its action unless its job runs, or its cancel.
    // Returns whether it asked for anything.
    bool press_action(std::size_t entry);
    bool press_cancel(std::size_t entry);
    // The current row's entry, as the keys and presses left it.
    void make_current(std::size_t entry);
    // Where the entry's row is, in the list's own coordinates (empty when not shown).
    QRect row_rect(std::size_t entry) const;
    // Where a part of the entry's card is, in the viewport's coordinates (empty when not shown).
    QRect part_rect(std::size_t entry, GameCard::Part part) const;

signals:
    void action_requested(std::size_t entry, JobAction action);
    void cancel_requested(std::size_t entry);
    // The card was pressed outside its buttons, or the keys came to it.
    void detail_requested(std::size_t entry);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    bool viewportEvent(QEvent *event) override;

private:
    void press(QMouseEvent *event);
    void fit_height();
    void show_current();
    void tick();

    LibraryFilter &rows_;
    GameCard *delegate_ = nullptr;
    // Moves the busy bars that know no share.
    QTimer busy_timer_;
    bool keys_moved_ = false;
};
