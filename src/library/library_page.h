#pragma once

#include "catalogue/catalogue.h"
#include "library/game_card.h"
#include "library/navigation.h"
#include "steam/markers.h"

#include <QScrollArea>
#include <QString>

#include <optional>
#include <span>
#include <string>
#include <vector>

class GameCard;
class JobManager;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;

// "⚠ {n} {češtin/češtiny/čeština} potřebuje pozornost: {a} přepsala aktualizace hry, {b} má novou
// verzi." with the noun's Czech plural for n (1, 2–4, 5 and more) and a part whose count is 0
// left out.
QString attention_text(int overwritten, int outdated);

// The content page of the library filters: title, statistics, search field and the card list,
// grouped by installation state. Each entry's card is built the first time the list shows it
// and kept; a search keystroke or a job's end lays the list out again from the cards it has,
// with each shown card's state read afresh from the disk.
class LibraryPage final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibraryPage)

public:
    // `filter_key` is one of the library keys of the navigation table; `search` the text the
    // search field starts with. The catalogue and the job owner must outlive the page.
    LibraryPage(const QString &filter_key, const QString &search, JobManager &jobs, QWidget *parent,
        std::span<const GameEntry> catalogue);

    QFrame *stat_card(const QString &icon, const QString &caption, const QString &value);
    void rebuild_games(const QString &search = QString());
    void on_search(const QString &text);
    // Reads the translations' state again for the statistics and the list (after a job's
    // success).
    void refresh();

    const QString &filter_key() const { return filter_key_; }
    QLineEdit *search_field() const { return search_; }
    // A new page builds the cards of its first screenful at once and the others after its first
    // paint, a slice between frames, so that the window shows sooner and never stalls; this
    // builds the rest now. The accessors below call it: what they answer is the whole list.
    void complete();
    // Whether cards are still to come after the first paint.
    bool building() const { return !pending_.empty(); }
    // The time one slice of later cards may take, leaving the frame room for its layout and paint.
    static constexpr int kSliceMilliseconds = 6;
    QVBoxLayout *list_layout();
    // The card of an entry in the list as it stands, or nullptr.
    GameCard *card_for(const std::string &entry_id);
    // The entry's card whether shown or not, or nullptr when the page has not built it.
    GameCard *kept_card(const std::string &entry_id);

    // The notice above the statistics while any translation needs attention, and its
    // "⟳ Opravit vše"; hidden otherwise.
    QFrame *attention_notice() const { return notice_; }
    QPushButton *repair_all_button() const { return repair_all_; }

signals:
    // "⟳ Opravit vše" was pressed.
    void repair_all_requested();
    void search_changed(const QString &text);
    void detail_requested(const GameEntry &game);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Section {
        QLabel *caption = nullptr;
        QFrame *line = nullptr;
    };

    // A card still to be built, and the spacer holding its place.
    struct Pending {
        QSpacerItem *item = nullptr;
        std::size_t index = 0;
        CardState state = CardState::available;
    };

    struct Counts {
        int installed = 0;
        int overwritten = 0;
        // Outdated and not overwritten: a repair brings the newer translation too.
        int outdated = 0;
        int updates() const { return overwritten + outdated; }
    };

    // Lays the list out again; `known` holds every entry's state when the caller has just read
    // it, else each listed entry's state is read here.
    void relist(const QString &search, std::span<const TranslationStatus> known);
    std::vector<TranslationStatus> read_all() const;
    GameCard *card(std::size_t index, CardState state);
    void place(QWidget *widget);
    // Builds pending cards, first to last, for about kSliceMilliseconds; the rest wait for the
    // next slice.
    void build_slice();
    void make_pending(const Pending &spot);
    void place_section(Section &section, const QString &text);
    void place_quiet_line(QLabel *&label, const QString &text);
    static Counts count(const std::vector<TranslationStatus> &statuses);
    void show_attention(const Counts &counts);

    const QString filter_key_;
    const std::optional<navigation::Item> filter_;
    JobManager &jobs_;
    const std::span<const GameEntry> catalogue_;
    QLineEdit *search_ = nullptr;
    QWidget *stats_row_ = nullptr;
    QFrame *installed_stat_ = nullptr;
    QFrame *updates_stat_ = nullptr;
    QFrame *notice_ = nullptr;
    QLabel *notice_text_ = nullptr;
    QPushButton *repair_all_ = nullptr;
    QSpacerItem *notice_spacing_ = nullptr;
    QWidget *list_ = nullptr;
    QVBoxLayout *list_layout_ = nullptr;
    CaptionSizes caption_sizes_;
    // Built on first show, by catalogue position.
    std::vector<GameCard *> cards_;
    GameCard *last_made_ = nullptr;
    // Cards the first listing may build before the page is painted; -1 once it is made.
    int first_screenful_ = -1;
    std::vector<Pending> pending_;
    Section installed_section_;
    Section available_section_;
    Section updates_section_;
    Section outdated_section_;
    QLabel *empty_line_ = nullptr;
    QLabel *no_match_line_ = nullptr;
    // What the list shows now.
    std::vector<QWidget *> placed_;
    std::vector<GameCard *> shown_cards_;
};
