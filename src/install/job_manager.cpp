#include "install/job_manager.h"

#include "install/install_worker.h"

JobManager::JobManager(QObject *parent)
    : QObject(parent)
{
}

JobManager::~JobManager()
{
    shutdown();
}

InstallWorker *JobManager::start(const GameEntry &, const QString &)
{
    return nullptr;
}

InstallWorker *JobManager::running(const std::string &) const
{
    return nullptr;
}

bool JobManager::any_running() const
{
    return false;
}

void JobManager::shutdown() {}
