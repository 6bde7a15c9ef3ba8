#include "app/single_window.h"

#include "platform/file_lock.h"
#include "platform/local_socket.h"
#include "platform/paths.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <filesystem>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcWindow, "preklady.window")

namespace single_window {

namespace {

constexpr char kRequest[] = "raise\n";
constexpr char kAnswer[] = "ok\n";
// Both lines are a few bytes; anything longer is not a window of this program talking.
constexpr qint64 kMaxLine = 4096;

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

// Taken by a start before it asks for a running window and held until it listens, so that two
// starts at the same moment never both find nobody and both open windows. In the state folder,
// which is this user's own and names the same windows as the socket.
class StartLock final
{
public:
    explicit StartLock(std::chrono::milliseconds patience)
    {
        const auto state = platform::state_folder();
        if (!state)
            return;
        std::error_code error;
        std::filesystem::create_directories(*state, error);
        const QDeadlineTimer deadline(patience);
        while (lock_.try_lock(*state / "window.lock", error) == platform::FileLock::Outcome::busy) {
            if (deadline.hasExpired()) {
                qCWarning(lcWindow) << "Another start held the start lock too long; going on without it";
                return;
            }
            QThread::msleep(10);
        }
        if (error)
            qCWarning(lcWindow) << "No start lock:" << QString::fromStdString(error.message());
    }

private:
    platform::FileLock lock_;
};

} // namespace

Handover::Handover() = default;
Handover::~Handover() = default;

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
    socket.setReadBufferSize(kMaxLine);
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
        // A peer that keeps talking is held to the same limit as one that says nothing, and
        // never gets more than a line's worth of this process's memory.
        while (!socket.canReadLine()) {
            if (socket.bytesAvailable() >= kMaxLine)
                return Answer::none;
            if (deadline.hasExpired() || !socket.waitForReadyRead(remaining_ms(deadline)))
                return socket.state() == QLocalSocket::ConnectedState ? Answer::silent : Answer::none;
        }
        return socket.readLine(kMaxLine) == kAnswer ? Answer::window : Answer::none;
    }();
    spent_ += std::chrono::milliseconds(clock.elapsed());
    return answer;
}

bool Handover::hand_over_to_running_window()
{
    const QString address = socket_address();
    if (address.isEmpty())
        return false;
    QElapsedTimer clock;
    clock.start();
    const StartLock lock(kHandoverLimit - spent_);
    spent_ += std::chrono::milliseconds(clock.elapsed());
    if (ask(address) == Answer::window)
        return true;
    listen(address);
    return false;
}

void Handover::listen(const QString &address)
{
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(address) && server_->serverError() == QAbstractSocket::AddressInUseError) {
        // Another start may have begun listening since we asked; only a name that nobody of
        // this user answers at is taken over.
        if (ask(address) == Answer::none) {
            QLocalServer::removeServer(address);
            server_->listen(address);
        }
    }
    qCInfo(lcWindow).nospace() << "Looking for a running window took " << spent_.count()
                               << " ms; listening: " << server_->isListening();
}

void Handover::bring_forward_on_later_starts(QWidget &window)
{
    if (!server_) {
        const QString address = socket_address();
        if (address.isEmpty())
            return;
        const StartLock lock(kHandoverLimit - spent_);
        listen(address);
    }
    QLocalServer *server = server_.release();
    server->setParent(&window);
    const auto answer_later_starts = [server, &window] {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            socket->setReadBufferSize(kMaxLine);
            const auto drop = [socket] {
                socket->abort();
                socket->deleteLater();
            };
            // A start asks within its own limit; a client still connected past it is not one.
            QTimer::singleShot(kHandoverLimit, socket, drop);
            const auto answer = [socket, drop, &window] {
                if (!socket->canReadLine()) {
                    // The request is one short line: a client sending more is dropped before
                    // the window holds more of it.
                    if (socket->bytesAvailable() >= kMaxLine) {
                        qCWarning(lcWindow) << "A client of the window's socket sent too long a line - dropped";
                        drop();
                    }
                    return;
                }
                if (socket->readLine(kMaxLine) == kRequest) {
                    bring_forward(window);
                    socket->write(kAnswer);
                    socket->flush();
                }
                socket->disconnectFromServer();
            };
            QObject::connect(socket, &QLocalSocket::readyRead, &window, answer);
            // A start that asked while this window was being built may have written already.
            answer();
        }
    };
    QObject::connect(server, &QLocalServer::newConnection, &window, answer_later_starts);
    answer_later_starts();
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
