#include "app/single_window.h"

#include "platform/local_socket.h"
#include "platform/paths.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QWidget>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcWindow, "preklady.window")

namespace single_window {

namespace {

constexpr char kRequest[] = "raise\n";
constexpr char kAnswer[] = "ok\n";

// A short name for the local socket, derived from the state folder.
std::string socket_name()
{
    const auto state = platform::state_folder();
    const QByteArray folder
        = state ? QByteArray::fromStdString(platform::path_to_utf8(*state)) : QDir::homePath().toUtf8();
    const QByteArray digest = QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(24);
    return "preklady-vortana-" + digest.toStdString();
}

int remaining_ms(const QDeadlineTimer &deadline)
{
    return int(std::max<qint64>(0, deadline.remainingTime()));
}

void bring_forward(QWidget &window)
{
    window.show();
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.raise();
    window.activateWindow();
}

} // namespace

QString socket_address()
{
    const auto address = platform::local_socket_address(socket_name());
    return address ? QString::fromStdString(*address) : QString();
}

Handover::Answer Handover::ask(const QString &address)
{
    QElapsedTimer clock;
    clock.start();
    const QDeadlineTimer deadline(std::max(std::chrono::milliseconds(0), kHandoverLimit - spent_));
    QLocalSocket socket;
    const auto answer = [&] {
        socket.connectToServer(address);
        if (!socket.waitForConnected(remaining_ms(deadline)))
            return socket.state() == QLocalSocket::ConnectingState || socket.error() == QLocalSocket::SocketTimeoutError
                ? Answer::silent
                : Answer::none;
        // Only a window of this same user may end this start: anyone else who got a socket
        // to this name is not asked anything.
        if (!platform::peer_is_same_user(socket.socketDescriptor())) {
            qCWarning(lcWindow) << "A process of another user listens at" << address << "- ignored";
            return Answer::none;
        }
        socket.write(kRequest);
        if (!socket.waitForBytesWritten(remaining_ms(deadline)))
            return socket.state() == QLocalSocket::ConnectedState ? Answer::silent : Answer::none;
        // The answer shows that a live window took the request, not a listener on its way out.
        while (!socket.canReadLine()) {
            if (!socket.waitForReadyRead(remaining_ms(deadline)))
                return socket.state() == QLocalSocket::ConnectedState ? Answer::silent : Answer::none;
        }
        return socket.readLine() == kAnswer ? Answer::window : Answer::none;
    }();
    spent_ += std::chrono::milliseconds(clock.elapsed());
    return answer;
}

bool Handover::hand_over_to_running_window()
{
    const QString address = socket_address();
    return !address.isEmpty() && ask(address) == Answer::window;
}

void Handover::bring_forward_on_later_starts(QWidget &window)
{
    const QString address = socket_address();
    if (address.isEmpty())
        return;
    auto *server = new QLocalServer(&window);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(address) && server->serverError() == QAbstractSocket::AddressInUseError) {
        // Another start may have begun listening since we asked; only a name that nobody of
        // this user answers at is taken over.
        if (ask(address) == Answer::none) {
            QLocalServer::removeServer(address);
            server->listen(address);
        }
    }
    qCInfo(lcWindow).nospace() << "Looking for a running window took " << spent_.count()
                               << " ms; listening: " << server->isListening();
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

bool hand_over_to_running_window()
{
    return Handover().hand_over_to_running_window();
}

void bring_forward_on_later_starts(QWidget &window)
{
    Handover().bring_forward_on_later_starts(window);
}

} // namespace single_window
