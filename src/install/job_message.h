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
    // The line for the log, as the job has always written it.
    QString text;
    double fraction = 0.0;
    QString reason;
    // A progress message's share of the whole job, by bytes of all its files (negative: not
    // known), and the line a player reads: "{done} / {total} MB · {speed} MB/s · zbývá {time}".
    double job_fraction = -1.0;
    QString line {};
    // A wait before the next attempt: `text` counts from `countdown` seconds; counting_down
    // says the same as they pass.
    int countdown = 0;
    QString countdown_before {};
    QString countdown_after {};

    QString counting_down(int seconds) const { return countdown_before + QString::number(seconds) + countdown_after; }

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
    static JobMessage retry(QString before, int seconds, QString after)
    {
        JobMessage message = info(before + QString::number(seconds) + after);
        message.countdown = seconds;
        message.countdown_before = std::move(before);
        message.countdown_after = std::move(after);
        return message;
    }
};
