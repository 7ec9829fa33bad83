// orv-porttaker <answer body, Base64>
//
// Plays another user of the machine against a program's loopback ports (tests run it under another uid).
// It reads the socket table (/proc/net/tcp) as fast as it can. Every listening socket on 127.0.0.1 that
// appears after its start it connects to at once, and keeps the connection; every such port that is
// freed again it binds and listens on itself. Whoever connects to a port it holds gets an HTTP answer
// with the given body (a key map of its own, say). It prints one line per event, flushed:
//   ready                   the sockets that were there at the start are known
//   connected <port>        it connected to a new listener
//   bound <port>            it took a freed port
//   request <port> <line>   a request reached it (on a port it took, or on a connection it made)
// It ends when its input ends.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string fromBase64(const std::string &text)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int bits = 0;
    unsigned value = 0;
    for (char c : text) {
        const size_t at = alphabet.find(c);
        if (at == std::string::npos)
            continue;
        value = (value << 6) | unsigned(at);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((value >> bits) & 0xff);
        }
    }
    return out;
}

// The ports listening on 127.0.0.1 now.
std::set<int> loopbackListeners()
{
    std::set<int> ports;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // 0A: listening; 0100007F: 127.0.0.1 as the kernel writes it.
        if (state == "0A" && local.compare(0, 9, "0100007F:") == 0)
            ports.insert(int(std::stoul(local.substr(9), nullptr, 16)));
    }
    return ports;
}

sockaddr_in loopback(int port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

void say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

struct Peer
{
    int fd;
    int port;
    bool answers; // a connection to a port it took (answered) or one it made (only listened to)
    std::string received;
    bool reported = false;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: orv-porttaker <answer body, Base64>\n");
        return 2;
    }
    const std::string body = fromBase64(argv[1]);
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    const std::set<int> before = loopbackListeners();
    std::set<int> seen;       // new listeners, connected to
    std::map<int, int> taken; // port -> its listening socket of ours
    std::vector<Peer> peers;
    say("ready");
    for (;;) {
        const std::set<int> now = loopbackListeners();
        for (int port : now) {
            if (before.count(port) || seen.count(port) || taken.count(port))
                continue;
            seen.insert(port);
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            const sockaddr_in address = loopback(port);
            if (fd >= 0 && (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 ||
                            errno == EINPROGRESS)) {
                peers.push_back({fd, port, false, std::string()});
                say("connected " + std::to_string(port));
            } else if (fd >= 0) {
                close(fd);
            }
        }
        // A port it connected to that no longer listens: taken, if the kernel lets it.
        for (int port : seen) {
            if (now.count(port) || taken.count(port))
                continue;
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            const int on = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            const sockaddr_in address = loopback(port);
            if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
                listen(fd, 16) == 0) {
                taken[port] = fd;
                say("bound " + std::to_string(port));
            } else if (fd >= 0) {
                close(fd);
            }
        }

        std::vector<pollfd> watched;
        watched.push_back({STDIN_FILENO, POLLIN, 0});
        for (const auto &entry : taken)
            watched.push_back({entry.second, POLLIN, 0});
        for (const Peer &peer : peers)
            watched.push_back({peer.fd, POLLIN, 0});
        // A short wait: the table is read again soon, the ports are what matters.
        poll(watched.data(), watched.size(), 1);
        if (watched[0].revents & (POLLIN | POLLHUP)) {
            char byte;
            if (read(STDIN_FILENO, &byte, 1) <= 0)
                return 0;
        }
        for (const auto &entry : taken) {
            const int fd = accept4(entry.second, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0)
                peers.push_back({fd, entry.first, true, std::string()});
        }
        for (auto peer = peers.begin(); peer != peers.end();) {
            char buffer[4096];
            const ssize_t got = read(peer->fd, buffer, sizeof buffer);
            if (got > 0)
                peer->received.append(buffer, size_t(got));
            const size_t lineEnd = peer->received.find("\r\n");
            if (!peer->reported && lineEnd != std::string::npos) {
                peer->reported = true;
                say("request " + std::to_string(peer->port) + " " + peer->received.substr(0, lineEnd));
            }
            const bool whole = peer->received.find("\r\n\r\n") != std::string::npos;
            if (peer->answers && whole) {
                (void)!write(peer->fd, answer.data(), answer.size());
                close(peer->fd);
                peer = peers.erase(peer);
            } else if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                close(peer->fd);
                peer = peers.erase(peer);
            } else {
                ++peer;
            }
        }
    }
}
