#pragma once

#include "app/mainwindow.h"
#include "library/game_card.h"
#include "library/library_list.h"
#include "library/library_list_model.h"
#include "library/library_page.h"
#include "library/state_fetch.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QString>
#include <QStringList>
#include <QTest>

#include <optional>

namespace library_test {

// Presses the game as its card does, and waits until the panel shows the state read for it.
inline bool show_detail(MainWindow &window, const GameEntry &game)
{
    bool shown = false;
    const QMetaObject::Connection connection
        = QObject::connect(window.detail_reads(), &StateFetch::ready, &window, [&shown] { shown = true; });
    window.show_game_detail(game);
    const bool arrived = QTest::qWaitFor([&shown] { return shown; }, 10000);
    QObject::disconnect(connection);
    return arrived;
}

inline LibraryPage *page_of(MainWindow &window)
{
    return qobject_cast<LibraryPage *>(window.content_widget);
}

// The page with every state read and every card made, as it stands after its last slice.
inline LibraryPage *whole_page(MainWindow &window)
{
    LibraryPage *page = page_of(window);
    if (page)
        page->complete();
    return page;
}

// The whole list as the user reads it once every state has come: section captions and quiet
// lines by their text, cards by their entry id.
// The list as it stands now, states still coming or not.
inline QStringList rows_now(LibraryPage *page)
{
    QStringList rows;
    const LibraryFilter &shown = page->shown_rows();
    for (int i = 0; i < shown.rowCount(); ++i) {
        const QModelIndex row = shown.index(i, 0);
        const auto kind = LibraryListModel::Kind(row.data(LibraryListModel::KindRole).toInt());
        rows << (kind == LibraryListModel::Kind::card ? row.data(LibraryListModel::EntryIdRole).toString()
                                                      : row.data().toString());
    }
    return rows;
}

inline QStringList rows(LibraryPage *page)
{
    page->complete();
    return rows_now(page);
}

// An entry's card as the list shows it: its row's texts and state, and presses as the list
// takes them.
struct CardRow {
    LibraryPage *page = nullptr;
    std::size_t entry = 0;

    QVariant role(int which) const { return page->rows().data(page->rows().index(int(entry)), which); }
    const GameEntry &game() const { return page->rows().catalogue()[entry]; }
    QString name() const { return role(Qt::DisplayRole).toString(); }
    QString badge() const { return role(LibraryListModel::BadgeRole).toString(); }
    QString action() const { return role(LibraryListModel::ActionRole).toString(); }
    bool gold() const { return role(LibraryListModel::GoldRole).toBool(); }
    bool busy() const { return role(LibraryListModel::BusyRole).toBool(); }
    // The action takes a press.
    bool enabled() const { return !busy(); }
    bool can_cancel() const { return role(LibraryListModel::CancelRole).toBool(); }
    bool shown() const { return page->shown_rows().index_of(entry).isValid(); }
    // The row in the list's coordinates.
    QRect rect() const { return page->list()->row_rect(entry); }
    CardState state() const { return CardState(role(LibraryListModel::StateRole).toInt()); }
    QString description() const { return role(Qt::AccessibleDescriptionRole).toString(); }
    QWidget *viewport() const { return page->list()->viewport(); }
    // The middle of a part of the card, in the viewport, for the mouse.
    QPoint point(GameCard::Part part) const { return page->list()->part_rect(entry, part).center(); }
    bool click() const { return page->list()->press_action(entry); }
    bool cancel() const { return page->list()->press_cancel(entry); }
    // What the row tells assistive tools of its job: its latest message.
    QString job_message() const { return role(Qt::StatusTipRole).toString(); }
    bool operator==(const CardRow &other) const = default;
};

// The card's row as assistive tools see it.
inline QAccessibleInterface *accessible_row(const CardRow &card)
{
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(card.page->list());
    const QModelIndex row = card.page->shown_rows().index_of(card.entry);
    return list && row.isValid() ? list->child(row.row()) : nullptr;
}

inline QStringList accessible_actions(const CardRow &card)
{
    QAccessibleInterface *row = accessible_row(card);
    return row && row->actionInterface() ? row->actionInterface()->actionNames() : QStringList();
}

// Catalogue ids in catalogue order, without `except`, optionally only one engine's.
inline QStringList catalogue_ids(const QStringList &except = {}, const QString &engine = {})
{
    QStringList ids;
    for (const GameEntry &entry : builtin_catalogue().games) {
        const QString id = QString::fromStdString(entry.id);
        if (except.contains(id))
            continue;
        if (!engine.isEmpty() && QString::fromStdString(entry.engine.value_or(std::string())) != engine)
            continue;
        ids << id;
    }
    return ids;
}

// The entry's card when the list shows it.
inline std::optional<CardRow> card_in(LibraryPage *page, const std::string &id)
{
    if (!page)
        return std::nullopt;
    const std::optional<std::size_t> entry = page->rows().find(id);
    if (!entry || !page->shown_rows().index_of(*entry).isValid())
        return std::nullopt;
    return CardRow { page, *entry };
}

inline std::optional<CardRow> card_of(MainWindow &window, const char *id)
{
    LibraryPage *page = page_of(window);
    if (!page)
        return std::nullopt;
    page->complete();
    return card_in(page, id);
}

inline void flush_deletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace library_test
