// A listener at a local socket's path that is not the application: started by the tests as
// another user (or as a window of this user that hangs). Prints "listening" once bound; ends
// when its standard input does.
//
//   socket_squatter <path> answer   answers every request with the window's "ok"
//   socket_squatter <path> silent   accepts nothing, answers nothing
//   socket_squatter <path> endless  answers every request with a line that never ends
//   socket_squatter <path> garbage  answers every request with bytes that are no answer

#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const std::string mode = argv[2];
    const bool answer = mode != "silent";
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (std::strlen(argv[1]) >= sizeof address.sun_path)
        return 2;
    std::strcpy(address.sun_path, argv[1]);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(listener, 16) != 0)
        return 3;
    const char ready[] = "listening\n";
    if (::write(STDOUT_FILENO, ready, sizeof ready - 1) != sizeof ready - 1)
        return 4;

    pollfd watched[2] = { { STDIN_FILENO, POLLIN, 0 }, { listener, short(answer ? POLLIN : 0), 0 } };
    for (;;) {
        if (::poll(watched, 2, -1) < 0)
            continue;
        if (watched[0].revents != 0) {
            char ignored[64];
            if (::read(STDIN_FILENO, ignored, sizeof ignored) <= 0)
                return 0;
        }
        if (answer && (watched[1].revents & POLLIN) != 0) {
            const int peer = ::accept(listener, nullptr, nullptr);
            if (peer < 0)
                continue;
            std::string request;
            char c = 0;
            while (request.size() < 64 && ::read(peer, &c, 1) == 1 && c != '\n')
                request += c;
            if (mode == "endless") {
                // Until the reader gives up and closes its end.
                const std::string chunk(std::size_t { 64 } * 1024, 'x');
                while (::send(peer, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) { }
            } else if (mode == "garbage") {
                const char noise[] = "\x01\xff{\"ok\":true}\r\nok\n";
                (void)!::write(peer, noise, sizeof noise - 1);
            } else {
                const char ok[] = "ok\n";
                (void)!::write(peer, ok, sizeof ok - 1);
            }
            ::close(peer);
        }
    }
}
