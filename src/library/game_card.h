#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QStyledItemDelegate>

#include <optional>

class QWidget;

// One row of the library list, as its delegate: paints a row from its roles (LibraryListModel): a game's card (icon,
// name, engine badge, busy bar, state badge, the action and, while a download runs, its
// cancel), a section caption with its rule, or a quiet line. The palette and sizes are the
// cards' as they have always looked; nothing is made per row.
class GameCard final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GameCard)

public:
    static constexpr int kHeight = 82;
    static constexpr int kSpacing = 8;

    // The parts of a card that a press may aim at.
    enum class Part {
        none,
        card,
        action,
        cancel,
    };

    explicit GameCard(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where the card at `row` (its row's rectangle) has its buttons; the cancel's is empty when
    // the row offers none.
    QRect action_rect(const QRect &row, const QFont &base, const QModelIndex &index) const;
    QRect cancel_rect(const QRect &row, const QFont &base, const QModelIndex &index) const;
    Part part_at(const QRect &row, const QFont &base, const QModelIndex &index, QPoint at) const;
    // Where a part is (for `card`, its icon, which a press shows in the detail panel).
    QRect part_rect(const QRect &row, const QFont &base, const QModelIndex &index, Part part) const;

    // What the view tells it: the pointer (in the viewport, for the buttons' hover look), and
    // which button of the current row the keys are on.
    void set_pointer(QPoint at) { pointer_ = at; }
    void set_keys_on_cancel(bool on_cancel) { keys_on_cancel_ = on_cancel; }
    bool keys_on_cancel() const { return keys_on_cancel_; }

private:
    struct Fonts {
        QFont name;
        QFont small; // the engine and state badges, the captions
        QFont caption;
        QFont button;
        QFont ghost;
        QFont icon;
        QFont quiet;
    };
    // The fonts for the list's font, made once for it: a row is measured and painted often.
    const Fonts &fonts(const QFont &base) const;
    void paint_card(QPainter &painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;

    mutable QFont fonts_base_;
    mutable std::optional<Fonts> fonts_;
    QPoint pointer_ { -1, -1 };
    bool keys_on_cancel_ = false;
};

// The modal error box for a failed install's message: every "❌ " taken out, plain text.
void show_job_error(QWidget *parent, const QString &message);
