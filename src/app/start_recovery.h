#pragma once

#include "catalogue/catalogue.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

// The start's recovery of the jobs an ended process left unfinished, off the interface thread:
// it reads and puts back game files, which may lie on a drive slow to answer or asleep, and the
// window must show meanwhile. Its messages come to the interface thread in order, once it ends.
// Closing the window does not wait for it: each file it puts back is replaced whole or not at
// all, and a recovery cut off keeps its journal, which the next start takes up again.
class StartRecovery final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StartRecovery)

public:
    StartRecovery(std::shared_ptr<const Catalogue> catalogue, QObject *parent = nullptr);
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
    struct Shared;

    void deliver();

    bool running_ = true;
    // With the work, which may outlive this object.
    std::shared_ptr<Shared> shared_;
};
