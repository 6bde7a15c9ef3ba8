#pragma once

#include "catalogue/catalogue.h"
#include "install/job_action.h"

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <functional>

class InstallWorker;
class JobManager;
namespace library {
enum class Status;
}
class CardLabels;
class QHBoxLayout;
class QMouseEvent;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// What a card shows of its entry's translation.
enum class CardState {
    available, // not installed
    installed, // installed, as the record says or without one
    overwritten, // installed, but a game update has overwritten a translated file
    outdated, // installed, and the catalogue has a newer translation
    unfinished, // a job ended in the middle and what it changed is not yet taken back
    steam_check, // unfinished, and only Steam's check of the game's files can settle it now
};

// The texts a card draws on itself, in their order on it.
enum class CardText {
    icon,
    name,
    engine,
    badge,
};

// The sizes of the cards' badge and button captions, measured once for each caption and look by
// the page that holds the cards: nearly every caption carries a colour emoji, and Qt 6.4 decodes
// the emoji's bitmap each time a text holding one is measured.
class CaptionSizes final
{
public:
    // `part`'s size hint (or minimum size hint) for `text` in its present look; `measure` asks
    // the widget itself, the first time only.
    QSize size(const QWidget &part, const QString &text, bool minimum, const std::function<QSize()> &measure);
    // The same for a part whose look (see look_of in game_card.cpp) its caller keeps.
    QSize size(const QString &look, const QString &text, bool minimum, const std::function<QSize()> &measure);
    // The sizes that a layout item of a card part's label gives for `key` (the label's look and
    // text): its hint, minimum and maximum, and the label's own minimum size; `measure` asks the
    // label, the first time only. The game names and engines come back on every page.
    std::array<QSize, 4> part_sizes(const QString &key, const std::function<std::array<QSize, 4>()> &measure);
    // The hidden labels that the cards of `list` draw their texts through, made by the first of
    // them (see GameCard::paintEvent); null when there are none yet or their card is gone.
    CardLabels *labels(const QWidget *list) const;
    void keep_labels(const QWidget *list, CardLabels *labels);

private:
    QHash<QString, QSize> sizes_;
    QHash<QString, std::array<QSize, 4>> part_sizes_;
    QHash<const QWidget *, QPointer<CardLabels>> labels_;
};

// One row of the library list: icon, name, engine, installation state and the one action that
// fits it. The icon, name, engine and state are drawn by the card itself, exactly as the list's
// sheet draws a label of each (through hidden labels that the cards of a list share): a card
// of four more styled widgets cost the page most of its build. Assistive tools get them as the
// card's name and description. Jobs belong to the JobManager, which outlives any card, and the window routes their
// messages; the card only shows the job's state on itself. The library page keeps its cards
// for as long as it lives and tells each the state its model read.
class GameCard final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GameCard)

public:
    static constexpr int kHeight = 82;

    // `game` and `jobs` must outlive the card (catalogue entries live for the whole run), and so
    // must `sizes` when given.
    GameCard(const GameEntry &game, JobManager &jobs, CardState state, QWidget *parent, CaptionSizes *sizes = nullptr);

    void install();
    void uninstall();
    // Puts back a translation that a game update has overwritten.
    void repair();
    // Puts the catalogue's newer translation over the installed one.
    void update_translation();
    // The badge and the button for this state (the button keeps a running job's caption).
    void show_state(CardState state);
    CardState state() const { return state_; }
    // What the card shows in `part`.
    const QString &text(CardText part) const { return parts_[std::size_t(part)].text; }
    // Where the card draws `part` (empty before its layout has run).
    QRect text_rect(CardText part) const { return parts_[std::size_t(part)].rect; }
    // The card's part of a job: the busy bar tells assistive tools the latest install message.
    void on_progress(const QString &message);
    // A job of this entry ended: the button is usable again, with the caption of the state the
    // card shows until it is told the state read since (show_state).
    void on_done();

    // Shows a job that is already running for this entry (a card built while it runs).
    void attach_job(InstallWorker *job);

    const GameEntry &game;
    // The running job shown by this card; owned by the JobManager.
    QPointer<InstallWorker> worker;
    // Made the first time the card shows a job; absent (hidden) until then.
    QProgressBar *progress_bar = nullptr;
    QPushButton *action_btn = nullptr;
    // "✕ Zrušit" beside the action while an install runs; made with the busy bar.
    QPushButton *cancel_btn = nullptr;

signals:
    // The card was pressed: the detail panel should show its game.
    void detail_requested(const GameEntry &game);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    // The keyboard's way to the detail panel: a card whose button the keys reach shows its game
    // there, as a click on the card does.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class CardLabels;
    friend class DrawnItem;

    // One drawn part: its text, where the layout put it, and its label's sizes as a layout item
    // (and as a widget: `floor`, its minimum size) with that text.
    struct Drawn {
        QString text;
        QRect rect;
        QSize hint;
        QSize minimum;
        QSize maximum;
        QSize floor;
    };

    void setup_ui(CardState state, CaptionSizes *sizes);
    CardLabels &labels();
    void measure(CardText part);
    void hover_at(const QPoint *position);
    void describe();
    void start_job(JobAction action);
    void show_busy(JobAction action);

    JobManager &jobs_;
    QVBoxLayout *info_ = nullptr;
    QHBoxLayout *buttons_ = nullptr;
    CaptionSizes *sizes_ = nullptr;
    QPointer<CardLabels> labels_;
    std::array<Drawn, 4> parts_;
    // The part under the mouse, whose label the sheet would show hovered.
    int hovered_ = -1;
    bool shown_state_ = false;
    CardState state_ = CardState::available;
};

// What a card shows for a game's status: not found by Steam shows as available.
CardState card_state(library::Status status);

// The modal error box for a failed install's message: every "❌ " taken out, plain text.
void show_job_error(QWidget *parent, const QString &message);
