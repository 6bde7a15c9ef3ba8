#include "install/install_worker.h"

InstallWorker::InstallWorker(GameEntry game_, QString action_, QObject *parent)
    : QThread(parent)
    , game(std::move(game_))
    , action(std::move(action_))
{
}

InstallWorker::~InstallWorker()
{
    wait();
}

void InstallWorker::cancel()
{
    cancelled_ = true;
}

void InstallWorker::run()
{
    const bool ok = action == QStringLiteral("uninstall") ? do_uninstall() : do_install();
    emit done(ok);
}

bool InstallWorker::do_install()
{
    return false;
}

bool InstallWorker::do_uninstall()
{
    return false;
}

bool InstallWorker::_download_file(const std::string &, const std::filesystem::path &, const std::string &)
{
    return false;
}
