#pragma once

#include "catalogue/catalogue.h"

#include <QScrollArea>
#include <QString>

#include <string>
#include <vector>

class GameCard;
class MainWindow;
class QFrame;
class QLineEdit;
class QVBoxLayout;

// The content page of the library filters: title, statistics, search field and the card list,
// grouped by installation state. Built whole from the window's filter key and search text.
class LibraryPage final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibraryPage)

public:
    explicit LibraryPage(MainWindow &window);

    QFrame *stat_card(const QString &icon, const QString &caption, const QString &value);
    void rebuild_games(const QString &search = QString());
    void section_label(const QString &text);
    void on_search(const QString &text);

    QLineEdit *search_field() const { return search_; }
    QVBoxLayout *list_layout() const { return list_layout_; }
    // The card of an entry in the list as it stands, or nullptr.
    GameCard *card_for(const std::string &entry_id) const;

private:
    void add_card(const GameEntry &entry);
    void add_quiet_line(const QString &text);

    MainWindow &window_;
    QLineEdit *search_ = nullptr;
    QWidget *stats_row_ = nullptr;
    QVBoxLayout *list_layout_ = nullptr;
    std::vector<GameCard *> cards_;
};
