// A TCP proxy in front of a database server whose faults a test controls:
// SIGUSR1 drops every open connection and refuses new ones (the listening
// socket is closed, so a connect is refused as by a server that is down),
// SIGUSR2 listens again on the same port. Stopping the process (SIGSTOP)
// makes the server hang: connections are still taken by the kernel, and
// nothing comes back until SIGCONT. Prints "port N" once it listens, then
// "refusing" and "accepting" as it changes, so that a test waits for the
// state and not for a time. One process and one thread, so that a stop
// freezes every connection at once.
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <list>
#include <vector>

namespace {

volatile sig_atomic_t refuseAsked = 0;
volatile sig_atomic_t acceptAsked = 0;

void onSignal(int signal)
{
    if (signal == SIGUSR1)
        refuseAsked = 1;
    else
        acceptAsked = 1;
}

constexpr size_t BufferSize = 64 * 1024;

// One direction of a connection: bytes read from one side, not yet written to the other.
struct Pipe {
    std::vector<char> data;
    bool closed = false; // the reading side ended
};

struct Connection {
    int client = -1;
    int server = -1;
    Pipe up;   // client to server
    Pipe down; // server to client
};

void setNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Closes with a reset rather than a clean end, as a server that went away does.
void dropSocket(int fd)
{
    if (fd < 0)
        return;
    const linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(fd);
}

int listenOn(unsigned short port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return -1;
    }
    setNonBlocking(fd);
    return fd;
}

unsigned short portOf(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}

int connectTo(unsigned short port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The server is on this machine: a connect answers at once.
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    const int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    setNonBlocking(fd);
    return fd;
}

// Moves what from can give into pipe, and what pipe holds into to; false once
// the connection is over.
bool pump(int from, int to, Pipe &pipe, short fromEvents, short toEvents)
{
    if ((fromEvents & (POLLIN | POLLHUP | POLLERR)) && !pipe.closed && pipe.data.size() < BufferSize) {
        char chunk[16384];
        const ssize_t n = read(from, chunk, sizeof chunk);
        if (n > 0)
            pipe.data.insert(pipe.data.end(), chunk, chunk + n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            pipe.closed = true;
    }
    if (!pipe.data.empty() && (toEvents & POLLOUT)) {
        const ssize_t n = write(to, pipe.data.data(), pipe.data.size());
        if (n > 0)
            pipe.data.erase(pipe.data.begin(), pipe.data.begin() + n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
    }
    if (toEvents & (POLLERR | POLLHUP))
        return false;
    return !(pipe.closed && pipe.data.empty());
}

void say(const char *text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrix-faultproxy SERVERPORT\n");
        return 2;
    }
    const auto serverPort = static_cast<unsigned short>(std::atoi(argv[1]));
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGUSR1, &action, nullptr);
    sigaction(SIGUSR2, &action, nullptr);

    int listener = listenOn(0);
    if (listener < 0) {
        std::perror("kestrix-faultproxy: listen");
        return 1;
    }
    const unsigned short port = portOf(listener);
    std::printf("port %u\n", port);
    std::fflush(stdout);

    std::list<Connection> connections;
    for (;;) {
        if (refuseAsked) {
            refuseAsked = 0;
            for (Connection &c : connections) {
                dropSocket(c.client);
                dropSocket(c.server);
            }
            connections.clear();
            if (listener >= 0)
                close(listener);
            listener = -1;
            say("refusing");
        }
        if (acceptAsked && listener < 0) {
            listener = listenOn(port);
            // The port was taken meanwhile: tried again at the next turn.
            if (listener >= 0) {
                acceptAsked = 0;
                say("accepting");
            }
        } else if (acceptAsked) {
            acceptAsked = 0;
            say("accepting");
        }

        std::vector<pollfd> fds;
        fds.push_back({listener, POLLIN, 0});
        for (const Connection &c : connections) {
            fds.push_back({c.client,
                           short((c.up.data.size() < BufferSize ? POLLIN : 0) | (c.down.data.empty() ? 0 : POLLOUT)),
                           0});
            fds.push_back({c.server,
                           short((c.down.data.size() < BufferSize ? POLLIN : 0) | (c.up.data.empty() ? 0 : POLLOUT)),
                           0});
        }
        // A signal that comes between the checks above and the wait is seen at the next turn.
        if (poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR) {
            std::perror("kestrix-faultproxy: poll");
            return 1;
        }
        size_t at = 1;
        for (auto it = connections.begin(); it != connections.end(); at += 2) {
            const short client = fds[at].revents;
            const short server = fds[at + 1].revents;
            const bool upOpen = pump(it->client, it->server, it->up, client, server);
            const bool downOpen = pump(it->server, it->client, it->down, server, client);
            if (upOpen && downOpen) {
                ++it;
                continue;
            }
            close(it->client);
            close(it->server);
            it = connections.erase(it);
        }
        if (listener >= 0 && (fds[0].revents & POLLIN)) {
            const int client = accept(listener, nullptr, nullptr);
            if (client >= 0) {
                const int server = connectTo(serverPort);
                if (server < 0) {
                    // The server is down: the client hears it as a reset.
                    dropSocket(client);
                } else {
                    setNonBlocking(client);
                    Connection c;
                    c.client = client;
                    c.server = server;
                    connections.push_back(std::move(c));
                }
            }
        }
    }
}
