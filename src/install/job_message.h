#pragma once

#include <QString>

#include <utility>

// One job message: the text the user sees, and what it is. Whoever receives it decides by the
// kind, never by the text, so that rewording a message cannot change what the window does.
struct JobMessage {
    enum class Kind {
        // a step of the job, or a warning it goes on after
        info,
        // how far a download has got: `fraction` of it, 0 to 1; only the newest one matters
        progress,
        // the job stops; `reason` says why, without the failure sign
        failure,
    };

    Kind kind = Kind::info;
    QString text;
    double fraction = 0.0;
    QString reason;

    static JobMessage info(QString text) { return { Kind::info, std::move(text), 0.0, {} }; }
    static JobMessage progress(QString text, double fraction)
    {
        return { Kind::progress, std::move(text), fraction, {} };
    }
    // "❌ {reason}"
    static JobMessage failure(QString reason)
    {
        QString text = QStringLiteral("❌ ") + reason;
        return { Kind::failure, std::move(text), 0.0, std::move(reason) };
    }
};
