#pragma once

#include "app/mainwindow.h"
#include "library/game_card.h"
#include "library/library_page.h"
#include "library/state_fetch.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QString>
#include <QStringList>
#include <QTest>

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

// The whole list as the user reads it once every card has come: section captions and quiet
// lines by their text, cards by their entry id; lines and spaces are left out.
inline QStringList rows(LibraryPage *page)
{
    page->complete();
    QStringList rows;
    QLayout *list = page->list_layout();
    for (int i = 0; i < list->count(); ++i) {
        QWidget *widget = list->itemAt(i)->widget();
        if (auto *card = qobject_cast<GameCard *>(widget))
            rows << QString::fromStdString(card->game.id);
        else if (auto *label = qobject_cast<QLabel *>(widget))
            rows << label->text();
    }
    return rows;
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

inline GameCard *card_of(MainWindow &window, const char *id)
{
    LibraryPage *page = page_of(window);
    if (!page)
        return nullptr;
    page->complete();
    return page->card_for(id);
}

inline void flush_deletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace library_test
