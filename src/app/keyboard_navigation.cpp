#include "app/keyboard_navigation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextEdit>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

bool takes_keyboard_focus(const QWidget &widget)
{
    // A scroll area itself is only the frame around what it scrolls.
    return (widget.focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget.isEnabled() && widget.isVisible()
        && !widget.focusProxy() && !qobject_cast<const QScrollArea *>(&widget);
}

// Whether Tab is text for this widget rather than a move.
bool types_tab(const QWidget &widget)
{
    if (const auto *edit = qobject_cast<const QTextEdit *>(&widget))
        return !edit->tabChangesFocus() && !edit->isReadOnly();
    if (const auto *edit = qobject_cast<const QPlainTextEdit *>(&widget))
        return !edit->tabChangesFocus() && !edit->isReadOnly();
    return false;
}

QRect area_in(const QWidget &widget, const QWidget &window)
{
    return QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size());
}

} // namespace

void focus_by_keyboard(QWidget &target, bool forward)
{
    // Qt also moves the focus "by Tab" on its own, away from a button that is disabled or
    // hidden; what the keys chose is marked so.
    target.setProperty("focus_by_keys", true);
    target.setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    target.setProperty("focus_by_keys", QVariant());
    for (QWidget *outer = target.parentWidget(); outer; outer = outer->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(outer);
            area && area->widget() && area->widget()->isAncestorOf(&target)) {
            area->ensureWidgetVisible(&target, 8, 8);
            break;
        }
    }
}

KeyboardNavigation::KeyboardNavigation(QWidget &window, std::function<QList<QWidget *>()> parts)
    : QObject(&window)
    , window_(&window)
    , parts_(std::move(parts))
{
    qApp->installEventFilter(this);
}

KeyboardNavigation::~KeyboardNavigation()
{
    qApp->removeEventFilter(this);
}

QList<QWidget *> KeyboardNavigation::reachable_in(QWidget &part) const
{
    QList<QWidget *> found;
    if (!part.isVisible())
        return found;
    // The focus chain is the window's own order of creation and of setTabOrder; each part keeps
    // its controls in reading order in it.
    QWidget *widget = &part;
    do {
        if (part.isAncestorOf(widget) && takes_keyboard_focus(*widget))
            found << widget;
        widget = widget->nextInFocusChain();
    } while (widget && widget != &part);
    return found;
}

QList<QWidget *> KeyboardNavigation::reachable() const
{
    QList<QWidget *> found;
    for (QWidget *part : parts_()) {
        if (part)
            found << reachable_in(*part);
    }
    return found;
}

bool KeyboardNavigation::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !window_)
        return false;
    QWidget *focused = QApplication::focusWidget();
    // Each key once, at the widget it is meant for, and only in this window.
    if (!focused || watched != focused || focused->window() != window_)
        return false;
    return on_key(*focused, static_cast<const QKeyEvent &>(*event));
}

bool KeyboardNavigation::on_key(QWidget &focused, const QKeyEvent &key)
{
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto *button = qobject_cast<QAbstractButton *>(&focused); button && modifiers == Qt::NoModifier) {
            // Space presses a button in Qt; Return is what a Steam Deck's A button sends.
            if (button->isEnabled())
                button->click();
            return true;
        }
        return false;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (types_tab(focused) || (modifiers & ~Qt::ShiftModifier) != Qt::NoModifier)
            return false;
        return tab(focused, key.key() == Qt::Key_Tab && modifiers == Qt::NoModifier);
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if (modifiers != Qt::NoModifier)
            return false;
        const bool vertical = key.key() == Qt::Key_Up || key.key() == Qt::Key_Down;
        // A line edit keeps Left and Right for its cursor.
        if (!qobject_cast<QAbstractButton *>(&focused) && !(vertical && qobject_cast<QLineEdit *>(&focused)))
            return false;
        return arrow(focused, key.key());
    }
    default:
        return false;
    }
}

bool KeyboardNavigation::tab(QWidget &focused, bool forward)
{
    const QList<QWidget *> order = reachable();
    if (order.isEmpty())
        return false;
    const qsizetype at = order.indexOf(&focused);
    qsizetype next = 0;
    if (at < 0)
        next = forward ? 0 : order.size() - 1;
    else
        next = (at + (forward ? 1 : order.size() - 1)) % order.size();
    focus_by_keyboard(*order.at(next), forward);
    return true;
}

bool KeyboardNavigation::arrow(QWidget &focused, int key)
{
    QWidget *part = nullptr;
    for (QWidget *candidate : parts_()) {
        if (candidate && candidate->isAncestorOf(&focused))
            part = candidate;
    }
    if (!part)
        return false;
    const QRect from = area_in(focused, *window_);
    const bool vertical = key == Qt::Key_Up || key == Qt::Key_Down;
    const bool ahead = key == Qt::Key_Down || key == Qt::Key_Right;
    // The nearest line (row or column) in the key's direction first, then the control on it
    // nearest across: Down from a card's button lands on the next card's button, whatever the
    // buttons' sizes.
    struct Candidate {
        QWidget *widget;
        int gap;
        int across;
    };
    QList<Candidate> ahead_of_us;
    int nearest = std::numeric_limits<int>::max();
    for (QWidget *candidate : reachable_in(*part)) {
        if (candidate == &focused)
            continue;
        const QRect to = area_in(*candidate, *window_);
        const int gap = vertical ? (ahead ? to.top() - from.bottom() : from.top() - to.bottom())
                                 : (ahead ? to.left() - from.right() : from.left() - to.right());
        if (gap <= 0)
            continue;
        const int across
            = vertical ? std::abs(to.center().x() - from.center().x()) : std::abs(to.center().y() - from.center().y());
        ahead_of_us.append({ candidate, gap, across });
        nearest = std::min(nearest, gap);
    }
    constexpr int kSameLine = 12;
    QWidget *best = nullptr;
    int best_across = std::numeric_limits<int>::max();
    for (const Candidate &candidate : ahead_of_us) {
        if (candidate.gap <= nearest + kSameLine && candidate.across < best_across) {
            best = candidate.widget;
            best_across = candidate.across;
        }
    }
    if (!best) // the end of the part: the focus stays where it is
        return qobject_cast<QAbstractButton *>(&focused) != nullptr;
    focus_by_keyboard(*best, ahead);
    return true;
}
