#pragma once

#include "catalogue/catalogue.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// The start's recovery of the jobs an ended process left unfinished, on a thread of its own: it
// reads and puts back game files, which may lie on a drive slow to answer or asleep, and the
// window must show meanwhile. Its messages come to the interface thread in order.
class StartRecovery final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StartRecovery)

public:
    StartRecovery(std::shared_ptr<const Catalogue> catalogue, QObject *parent = nullptr);
    // Waits for the recovery's end: one cut off midway would leave its journal for the next
    // start, but a file it was putting back half done until then.
    ~StartRecovery() override;

    bool running() const { return running_; }
    // Waits at most `bound` for the recovery's end; when it came, its messages and `finished`
    // are sent now. Returns whether it has ended.
    bool wait_for(std::chrono::milliseconds bound);

signals:
    // On the interface thread: one of the recovery's messages (Czech), in order.
    void message(const QString &text);
    // On the interface thread, after its last message.
    void finished();

private:
    void deliver();

    bool running_ = true;
    std::mutex mutex_;
    std::condition_variable ended_wake_;
    // Messages not yet handed over, and whether the recovery has ended.
    QStringList outbox_;
    bool ended_ = false;
    bool posted_ = false;
    // Last: it starts once everything it uses exists.
    std::thread thread_;
};
