#include "app/single_window.h"

#include "platform/paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace single_window {

namespace {

constexpr int kWaitMs = 5000;
constexpr char kRequest[] = "raise\n";
constexpr char kAnswer[] = "ok\n";

// A short name for the local socket (a file in the temporary folder on Unix, a named pipe on
// Windows), derived from the state folder.
QString server_name()
{
    const auto state = platform::state_folder();
    const QByteArray folder
        = state ? QByteArray::fromStdString(platform::path_to_utf8(*state)) : QDir::homePath().toUtf8();
    const QByteArray digest = QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(24);
    return u"preklady-vortana-"_s + QString::fromLatin1(digest);
}

bool ask_running_window(const QString &name)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(kWaitMs))
        return false;
    socket.write(kRequest);
    if (!socket.waitForBytesWritten(kWaitMs))
        return false;
    // The answer shows that a live window took the request, not a listener on its way out.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(kWaitMs))
            return false;
    }
    return socket.readLine() == kAnswer;
}

void bring_forward(QWidget &window)
{
    window.show();
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.raise();
    window.activateWindow();
}

} // namespace

bool hand_over_to_running_window()
{
    return ask_running_window(server_name());
}

void bring_forward_on_later_starts(QWidget &window)
{
    const QString name = server_name();
    auto *server = new QLocalServer(&window);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        // Another start may have begun listening since we asked; only a dead window's socket
        // file is taken over.
        if (server->serverError() == QAbstractSocket::AddressInUseError && !ask_running_window(name)) {
            QLocalServer::removeServer(name);
            server->listen(name);
        }
    }
    QObject::connect(server, &QLocalServer::newConnection, &window, [server, &window] {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, &window, [socket, &window] {
                if (!socket->canReadLine())
                    return;
                if (socket->readLine() == kRequest) {
                    bring_forward(window);
                    socket->write(kAnswer);
                    socket->flush();
                }
                socket->disconnectFromServer();
            });
        }
    });
}

} // namespace single_window
