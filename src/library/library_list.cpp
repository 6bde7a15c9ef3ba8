/*
 * Shows the library's rows at full height inside a page that does the scrolling, and turns
 * presses, keys and assistive tools' actions into signals. Mouse, keyboard and accessibility all
 * end in press_action or press_cancel, which check the row's roles again before they emit
 * anything. The delegate holds the pointer position and the chosen button, so the list updates it
 * first and then repaints the row. Changes of the current row pass through currentChanged, where
 * keys_moved_ tells keyboard moves from mouse presses. The accessible classes at the top mirror
 * the same rows and create their objects on demand.
 */
#include "library/library_list.h"

#include "library/card_look.h"
#include "library/game_card.h"
#include "library/library_list_model.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <map>

using namespace Qt::StringLiterals;

namespace {

using Role = LibraryListModel::Role;

// Tells cards from captions and quiet lines; an invalid index is no card, so callers may pass the
// result of a failed lookup.
bool is_card(const QModelIndex &index)
{
    return index.isValid()
        && LibraryListModel::Kind(index.data(Role::KindRole).toInt()) == LibraryListModel::Kind::card;
}

// One row of the list for assistive tools: its name is the game's, its description the icon,
// engine and badge, and its actions the captions of what it offers now.
class RowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    RowAccessible(LibraryList &list, QPersistentModelIndex row)
        : list_(&list)
        , row_(std::move(row))
    { }

    // Both halves can go at any time: the guarded pointer turns null with the list, the persistent
    // index turns invalid when its row is removed. The methods that read row data for a tool test
    // this first or rely on is_card, which does.
    bool isValid() const override { return list_ && row_.isValid(); }
    // A row has no QObject of its own, so its interface is registered by hand in
    // ListAccessible::child and deleted there too.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return list_ ? QAccessible::queryAccessibleInterface(list_) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override { }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        if (t == QAccessible::Name)
            return row_.data(Qt::AccessibleTextRole).toString();
        if (t == QAccessible::Description)
            return row_.data(Qt::AccessibleDescriptionRole).toString();
        if (t == QAccessible::Help)
            return row_.data(Qt::StatusTipRole).toString();
        return {};
    }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        // visualRect answers in viewport coordinates, while assistive tools expect screen
        // coordinates.
        const QRect at = list_->visualRect(row_);
        return QRect(list_->viewport()->mapToGlobal(at.topLeft()), at.size());
    }
    QAccessible::Role role() const override { return is_card(row_) ? QAccessible::ListItem : QAccessible::StaticText; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.focusable = is_card(row_);
        state.focused = list_->hasFocus() && list_->currentIndex() == row_;
        state.busy = row_.data(Role::BusyRole).toBool();
        const QRect shown = list_->visualRect(row_);
        // The list is as tall as its rows, so its own viewport never hides one. visibleRegion also
        // leaves out what parent widgets clip, which is how a row scrolled out of the page counts
        // as offscreen.
        state.offscreen = !list_->viewport()->visibleRegion().intersects(shown);
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Captions and quiet lines offer no action interface, so a tool sees them as plain text.
        return type == QAccessible::ActionInterface && is_card(row_) ? static_cast<QAccessibleActionInterface *>(this)
                                                                     : nullptr;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (!isValid() || !is_card(row_))
            return names;
        // At most one name is offered: the action while it can be taken, otherwise the cancel if
        // there is one. A card with neither gives an empty list.
        if (row_.data(Role::ActsRole).toBool())
            names << row_.data(Role::ActionRole).toString();
        else if (row_.data(Role::CancelRole).toBool())
            names << kCancelName;
        return names;
    }
    QString localizedActionDescription(const QString &name) const override { return name; }
    void doAction(const QString &name) override
    {
        if (!isValid())
            return;
        // The entry is looked up at the moment of the action, because the row may have moved since
        // the tool asked for its names.
        const auto entry = list_->rows().entry_at(row_);
        if (!entry)
            return;
        // Qt's standard press name is taken as the card's action, whatever its caption. A name
        // that is out of date does no harm to the state: press_action and press_cancel test the
        // roles again and return false.
        if (name == kCancelName)
            list_->press_cancel(*entry);
        else if (name == row_.data(Role::ActionRole).toString() || name == pressAction())
            list_->press_action(*entry);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<LibraryList> list_;
    QPersistentModelIndex row_;
};

// The list for assistive tools: a list whose children are its rows as they show.
class ListAccessible final : public QAccessibleWidget
{
public:
    explicit ListAccessible(LibraryList *list)
        : QAccessibleWidget(list, QAccessible::List)
    { }
    ~ListAccessible() override
    {
        // The row interfaces were registered without a QObject, so nothing else would delete them
        // when the list's interface goes.
        for (const auto &[row, id] : rows_)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return list()->model()->rowCount(); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        const QPersistentModelIndex row(list()->model()->index(index, 0));
        // The rows follow their entries as the list is placed again.
        const QString key = row.data(Role::EntryIdRole).toString() + u'\x1f'
            + (is_card(row) ? QString() : row.data(Qt::DisplayRole).toString());
        // A card's key is its entry id and the separator alone, so it stays the same when the card
        // moves. Other rows add their shown text, which tells apart rows with the same id.
        auto found = rows_.find(key);
        if (found != rows_.end()) {
            QAccessibleInterface *known = QAccessible::accessibleInterface(found->second);
            // A known interface is reused only while its row exists and its name equals that of
            // the row asked for. Otherwise it is deleted and a new one is made, so a tool never
            // gets the text of a different row here.
            if (known && known->isValid()
                && static_cast<RowAccessible *>(known)->text(QAccessible::Name)
                    == row.data(Qt::AccessibleTextRole).toString())
                return known;
            QAccessible::deleteAccessibleInterface(found->second);
            rows_.erase(found);
        }
        auto *made = new RowAccessible(*list(), row);
        rows_.emplace(key, QAccessible::registerAccessibleInterface(made));
        return made;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            // Comparing pointers works because child gives the same object for an unchanged row;
            // the search creates interfaces for the rows it passes.
            if (this->child(i) == child)
                return i;
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint at = list()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex row = list()->indexAt(at);
        return row.isValid() ? child(row.row()) : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        const QModelIndex current = list()->currentIndex();
        return list()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    LibraryList *list() const { return static_cast<LibraryList *>(widget()); }
    // Ids of the interfaces made so far, owned by this object. It is mutable because Qt asks for
    // children through const methods.
    mutable std::map<QString, QAccessible::Id> rows_;
};

QAccessibleInterface *list_accessible(const QString &class_name, QObject *object)
{
    // Null for any other class lets Qt go on to its other factories.
    if (class_name == u"LibraryList"_s && object && object->isWidgetType())
        return new ListAccessible(static_cast<LibraryList *>(object));
    return nullptr;
}

} // namespace

LibraryList::LibraryList(LibraryFilter &rows, QWidget *parent)
    : QListView(parent)
    , rows_(rows)
    , delegate_(new GameCard(this))
{
    // The factory serves the whole process, so the static makes it install once, however many
    // lists are built.
    static const bool factory = [] {
        QAccessible::installFactory(list_accessible);
        return true;
    }();
    (void)factory;
    setObjectName(u"library_list"_s);
    setAccessibleName(u"Knihovna češtin"_s);
    setItemDelegate(delegate_);
    setModel(&rows);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // The page scrolls the list: it is as tall as its rows.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Without tracking, move events come only while a button is held, and the card's buttons would
    // not follow a hovering pointer.
    setMouseTracking(true);
    setAutoScroll(false);
    setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(u"LibraryList { background: transparent; border: none; }"_s);

    // The height is set first, so that the current row is looked for in a list that already has
    // its new size.
    const auto placed = [this] {
        fit_height();
        show_current();
    };
    connect(&rows, &QAbstractItemModel::layoutChanged, this, placed);
    connect(&rows, &QAbstractItemModel::modelReset, this, placed);
    connect(&rows, &QAbstractItemModel::rowsInserted, this, &LibraryList::fit_height);
    connect(&rows, &QAbstractItemModel::rowsRemoved, this, &LibraryList::fit_height);
    connect(&rows, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
        // One busy row is enough to start the timer, so the loop ends as soon as it runs. Whether
        // the ticks are needed is left to tick, which stops the timer by itself.
        for (int row = from.row(); row <= to.row() && !busy_timer_.isActive(); ++row) {
            if (rows_.index(row, 0).data(Role::BusyRole).toBool())
                busy_timer_.start();
        }
        // A row whose cancel went keeps the keys on its action.
        const QModelIndex current = currentIndex();
        if (current.isValid() && current.row() >= from.row() && current.row() <= to.row()
            && !current.data(Role::CancelRole).toBool())
            delegate_->set_keys_on_cancel(false);
    });
    busy_timer_.setInterval(40);
    connect(&busy_timer_, &QTimer::timeout, this, &LibraryList::tick);
    fit_height();
}

LibraryList::~LibraryList() = default;

void LibraryList::fit_height()
{
    // The height is the sum of the delegate's row hints: hints of 40, 90 and 90 give 220, and an
    // empty model gives 0. It must run again whenever rows come or go, as no scroll bar would
    // reveal a row that is cut off.
    int height = 0;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    for (int row = 0; row < rows_.rowCount(); ++row)
        height += delegate_->sizeHint(option, rows_.index(row, 0)).height();
    setFixedHeight(height);
}

void LibraryList::tick()
{
    bool any = false;
    for (int row = 0; row < rows_.rowCount(); ++row) {
        const QModelIndex index = rows_.index(row, 0);
        // A progress below 0 marks a busy row without a known share, whose bar has to move by
        // itself. A busy row at 0.4 is not repainted here, and if no other row needs ticks the
        // timer stops.
        if (index.data(Role::BusyRole).toBool() && index.data(Role::ProgressRole).toDouble() < 0) {
            any = true;
            viewport()->update(visualRect(index));
        }
    }
    if (!any)
        busy_timer_.stop();
}

bool LibraryList::press_action(std::size_t entry)
{
    // The row must be a card that offers its action now; false means nothing was emitted. It
    // becomes current before the signal goes out, so receivers already find it as the current row.
    const QModelIndex index = rows_.index_of(entry);
    if (!is_card(index) || !index.data(Role::ActsRole).toBool())
        return false;
    setCurrentIndex(index);
    emit action_requested(entry, JobAction(index.data(Role::JobRole).toInt()));
    return true;
}

bool LibraryList::press_cancel(std::size_t entry)
{
    // Unlike press_action, this leaves the current row as it is. An entry that is not in the rows,
    // or whose card has no cancel, gives false.
    const QModelIndex index = rows_.index_of(entry);
    if (!is_card(index) || !index.data(Role::CancelRole).toBool())
        return false;
    emit cancel_requested(entry);
    return true;
}

void LibraryList::make_current(std::size_t entry)
{
    const QModelIndex index = rows_.index_of(entry);
    if (is_card(index))
        setCurrentIndex(index);
}

QRect LibraryList::row_rect(std::size_t entry) const
{
    const QModelIndex index = rows_.index_of(entry);
    if (!index.isValid())
        return {};
    const QRect at = visualRect(index);
    // The result is in the list's own coordinates, and empty when the entry has no row at present.
    return QRect(viewport()->mapTo(this, at.topLeft()), at.size());
}

QRect LibraryList::part_rect(std::size_t entry, GameCard::Part part) const
{
    const QModelIndex index = rows_.index_of(entry);
    if (!index.isValid())
        return {};
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // The row's rectangle goes to the delegate in viewport coordinates, the same ones press uses
    // for its hit test, so both find the buttons in the same place.
    return delegate_->part_rect(visualRect(index), option.font, index, part);
}

QModelIndex LibraryList::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int count = rows_.rowCount();
    const QModelIndex current = currentIndex();
    // Walks from `row` in steps of 1 or -1 to the nearest card and passes over captions and quiet
    // lines. A start outside the rows, such as -1 or `count`, gives an invalid index at once.
    const auto first_from = [this, count](int row, int step) {
        for (; row >= 0 && row < count; row += step) {
            const QModelIndex index = rows_.index(row, 0);
            if (is_card(index))
                return index;
        }
        return QModelIndex();
    };
    switch (action) {
    case MoveDown:
    case MoveNext: {
        if (!current.isValid())
            return first_from(0, 1);
        // With no card further on, the current row stays. For rows caption, card, card and the
        // current row 1, Up tries row 0, finds a caption, runs out and stays on 1.
        const QModelIndex next = first_from(current.row() + 1, 1);
        return next.isValid() ? next : current;
    }
    case MoveUp:
    case MovePrevious: {
        if (!current.isValid())
            return first_from(count - 1, -1);
        const QModelIndex previous = first_from(current.row() - 1, -1);
        return previous.isValid() ? previous : current;
    }
    case MoveHome:
        return first_from(0, 1);
    case MoveEnd:
        return first_from(count - 1, -1);
    case MovePageDown:
    case MovePageUp: {
        // About a screenful of cards further.
        const int step = action == MovePageDown ? 1 : -1;
        QModelIndex reached = current.isValid() ? current : first_from(0, 1);
        // Moves by up to five cards, not rows, and stops at the last one found. In a list of ten
        // cards, Page Down from row 0 lands on 5, and from row 7 on 9.
        for (int i = 0; i < 5 && reached.isValid(); ++i) {
            const QModelIndex further = first_from(reached.row() + step, step);
            if (!further.isValid())
                break;
            reached = further;
        }
        return reached;
    }
    default:
        return current;
    }
}

void LibraryList::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    const auto entry = rows_.entry_at(current);
    // The keypad flag is masked out so that Enter on the number pad counts as plain; with Ctrl,
    // Alt or Shift the key is left to the window.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (entry && plain) {
            // The cancel role is tested again, since the download may have ended while the keys
            // were on its button.
            if (delegate_->keys_on_cancel() && current.data(Role::CancelRole).toBool())
                press_cancel(*entry);
            else
                press_action(*entry);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (entry && plain) {
            // Left goes to the cancel if the row has one, and Right goes back to the action. The
            // event is accepted even when nothing changes.
            const bool to_cancel = event->key() == Qt::Key_Left && current.data(Role::CancelRole).toBool();
            if (to_cancel != delegate_->keys_on_cancel()) {
                delegate_->set_keys_on_cancel(to_cancel);
                viewport()->update(visualRect(current));
            }
            event->accept();
            return;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // The base class calls moveCursor and changes the current row within this call, so
        // currentChanged sees the flag. It must be cleared right after, or a later mouse press
        // would count as a keyboard move.
        keys_moved_ = true;
        QListView::keyPressEvent(event);
        keys_moved_ = false;
        event->accept();
        return;
    default:
        break;
    }
    // Tab, Escape and the rest go to the window.
    event->ignore();
}

void LibraryList::press(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    const auto entry = rows_.entry_at(index);
    if (!entry)
        return;
    // This comes before the switch because currentChanged puts the keys back on the action; done
    // later, it would undo the choice of the cancel below.
    setCurrentIndex(index);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    switch (delegate_->part_at(visualRect(index), option.font, index, at)) {
    case GameCard::Part::action:
        delegate_->set_keys_on_cancel(false);
        press_action(*entry);
        break;
    case GameCard::Part::cancel:
        delegate_->set_keys_on_cancel(true);
        press_cancel(*entry);
        break;
    case GameCard::Part::card:
        emit detail_requested(*entry);
        break;
    case GameCard::Part::none:
        break;
    }
    viewport()->update(visualRect(index));
}

void LibraryList::mousePressEvent(QMouseEvent *event)
{
    press(event);
    event->accept();
}

void LibraryList::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click is a press like the first, on the row under it: a busy
    // row takes it as nothing.
    press(event);
    event->accept();
}

void LibraryList::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    const QModelIndex before = indexAt(at);
    delegate_->set_pointer(at);
    // The row is repainted even if the pointer stayed in it, as it may have moved from one button
    // to the other.
    if (before.isValid())
        viewport()->update(visualRect(before));
    event->accept();
}

void LibraryList::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void LibraryList::leaveEvent(QEvent *event)
{
    // The point (-1, -1) lies outside the viewport, so no button looks hovered.
    delegate_->set_pointer(QPoint(-1, -1));
    viewport()->update();
    QListView::leaveEvent(event);
}

bool LibraryList::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::HoverLeave)
        delegate_->set_pointer(QPoint(-1, -1));
    return QListView::viewportEvent(event);
}

void LibraryList::focusInEvent(QFocusEvent *event)
{
    // Focus set from code without a reason counts as keyboard focus, because setFocus uses
    // OtherFocusReason by default. A click does not, and press decides by itself whether to show
    // the detail.
    const bool by_keys = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason
        || event->reason() == Qt::OtherFocusReason;
    // The base class may pick a first current row when there is none, and currentChanged has to
    // treat that as a keyboard move.
    keys_moved_ = by_keys;
    QListView::focusInEvent(event);
    keys_moved_ = false;
    if (by_keys && currentIndex().isValid()) {
        if (const auto entry = rows_.entry_at(currentIndex()))
            emit detail_requested(*entry);
    }
    // Whoever gave the focus may scroll the page to the list's top afterwards.
    QTimer::singleShot(0, this, &LibraryList::show_current);
}

void LibraryList::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QListView::currentChanged(current, previous);
    // Each newly current row starts with the keys on its action, so Enter after a move cannot
    // cancel a download by a choice made on another row.
    delegate_->set_keys_on_cancel(false);
    if (previous.isValid())
        viewport()->update(visualRect(previous));
    if (current.isValid())
        viewport()->update(visualRect(current));
    // Only keyboard moves scroll the page and ask for the detail. A press on a card's button makes
    // the row current too, but leaves the detail panel alone.
    if (keys_moved_ && hasFocus()) {
        show_current();
        if (const auto entry = rows_.entry_at(current))
            emit detail_requested(*entry);
    }
    if (hasFocus() && current.isValid()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        // The child number is the row number, the same numbering ListAccessible::child uses.
        focus.setChild(current.row());
        QAccessible::updateAccessibility(&focus);
    }
}

void LibraryList::show_current()
{
    const QModelIndex current = currentIndex();
    // Without focus nothing scrolls, so a change of the rows does not pull the page away while the
    // user is elsewhere.
    if (!current.isValid() || !hasFocus())
        return;
    // The page scrolls the list; the row is shown in it, with a little room around.
    for (QWidget *outer = parentWidget(); outer; outer = outer->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(outer);
            area && area->widget() && area->widget()->isAncestorOf(this)) {
            const QRect at = visualRect(current);
            const QPoint centre = viewport()->mapTo(area->widget(), at.center());
            // The margins around the centre are half the row plus 8: for a row 90 high, 45 + 8 =
            // 53 above and below, which takes in the whole row and 8 pixels more. The nearest
            // scroll area that holds the list is the only one moved.
            area->ensureVisible(centre.x(), centre.y(), at.width() / 2 + 8, at.height() / 2 + 8);
            return;
        }
    }
}
