#pragma once

#include "catalogue/catalogue.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

// Looks for a newer signed catalogue on the file host. The document is fetched on the interface
// thread's event loop without waiting for it; verifying it, keeping it and merging it with the
// catalogue in use run on a pool thread; only the finished catalogue comes back.
class CatalogueUpdate final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CatalogueUpdate)

public:
    explicit CatalogueUpdate(QObject *parent = nullptr);

    // PREKLADY_CATALOGUE_URL when set, else CATALOGUE_URL on the file host (PREKLADY_FILE_HOST).
    static QUrl address();

    // Starts a check against `current` unless one runs already.
    void check(std::shared_ptr<const Catalogue> current);
    bool running() const { return running_; }
    // "⚠ Katalog vypršel {date}; novější se nepodařilo získat." when `catalogue` is past its
    // expiry now, else empty.
    static QString expiry_warning(const Catalogue &catalogue);

    // When a check last reached the host and ended with a catalogue (new or the same); invalid
    // before that.
    QDateTime last_success() const { return last_success_; }
    // Why the last accepted catalogue could not be kept in the state folder; empty when it was
    // (or none was accepted in this run).
    QString save_error() const { return save_error_; }

signals:
    void accepted(std::shared_ptr<const Catalogue> catalogue);
    // A check reached the host and the catalogue in use is the newest.
    void succeeded(const QDateTime &when);
    // One line for the log (Czech).
    void log(const QString &message);
    // A check ended without a newer catalogue while the one in use is past its expiry; the
    // program goes on with it.
    void expired(const QString &warning);
    // An accepted catalogue was kept (empty) or could not be (why, in Czech).
    void save_result(const QString &error);

private:
    void verify(std::shared_ptr<const Catalogue> current, QByteArray envelope);
    void warn_if_expired(const Catalogue &current);

    bool running_ = false;
    QDateTime last_success_;
    QString save_error_;
    // Validators of the last answer, for a conditional request.
    QByteArray etag_;
    QByteArray last_modified_;
};
