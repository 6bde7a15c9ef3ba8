#pragma once

#include <QJsonValue>
#include <QPointer>
#include <QScrollArea>

class QLabel;

class QVBoxLayout;

// "📰 Novinky": a loading line until the maker's changelog arrives, then its entries grouped
// by date; when the fetch fails, a line that says so and "⟳ Zkusit znovu". The page fetches the
// feed itself when it is made.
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

signals:
    // Why the feed could not be shown (Czech, one log line).
    void failed(const QString &reason);

private:
    // The title, then the loading line, or the failure line with its button.
    void show_state(bool failed);

    QVBoxLayout *layout_ = nullptr;
    // The loading line while the page waits for its document.
    QPointer<QLabel> loading_;
};
