#pragma once

#include "install/install_worker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QStringList>
#include <QTimer>

// What one job sent, as the interface thread received it.
struct JobRecord {
    QStringList messages;
    QList<bool> done;
    // A message that arrived after `done`.
    bool message_after_done = false;
    bool timed_out = false;

    bool succeeded() const { return done.size() == 1 && done.front(); }
    QString last() const { return messages.isEmpty() ? QString() : messages.back(); }
    QStringList starting_with(const QString &prefix) const
    {
        QStringList list;
        for (const QString &m : messages) {
            if (m.startsWith(prefix))
                list << m;
        }
        return list;
    }
};

// Connects a record to a job; the receiver lives on this (the interface) thread, so the signals
// arrive queued, as they do in the application.
inline void record(InstallWorker &worker, QObject &receiver, JobRecord &into)
{
    QObject::connect(&worker, &InstallWorker::progress, &receiver, [&into](const QString &message) {
        if (!into.done.isEmpty())
            into.message_after_done = true;
        into.messages << message;
    });
    QObject::connect(&worker, &InstallWorker::done, &receiver, [&into](bool ok) { into.done << ok; });
}

// Runs one job to its end and returns what it sent.
inline JobRecord run_job(const GameEntry &entry, JobAction action = JobAction::install,
    const net::DownloadSettings &settings = {}, int limit_ms = 120000)
{
    JobRecord result;
    QObject receiver;
    InstallWorker worker(entry, action);
    worker.set_download_settings(settings);
    record(worker, receiver, result);
    QEventLoop loop;
    // Queued behind the job's own signals, so everything it sent has arrived when this does.
    QObject::connect(&worker, &QThread::finished, &receiver, [&loop] { loop.quit(); });
    QTimer::singleShot(limit_ms, &receiver, [&] {
        result.timed_out = true;
        loop.quit();
    });
    worker.start();
    loop.exec();
    worker.wait();
    QCoreApplication::sendPostedEvents();
    return result;
}
