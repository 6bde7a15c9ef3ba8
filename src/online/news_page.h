#pragma once

#include <QJsonValue>
#include <QScrollArea>

class QVBoxLayout;

// "📰 Novinky": a loading line until the maker's changelog arrives, then its entries grouped
// by date. The page fetches the feed itself when it is made.
class NewsPage final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NewsPage)

public:
    explicit NewsPage(QWidget *parent = nullptr);

    // Replaces whatever the page shows with the title and the document's entries.
    void render_changelog(const QJsonValue &document);
    void fetch_changelog();

    QVBoxLayout *contents() const { return layout_; }

private:
    QVBoxLayout *layout_ = nullptr;
};
