// Reading a deck that is not a regular file (see deck_stream.h).
#include "engine/deck_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace rivnet {

namespace fs = std::filesystem;

// A pipe, a FIFO or a socket; and a regular file named in /dev or /proc
// (/dev/stdin when the shell redirects a file: it can be read only once and
// no listing can be written beside it). A device (/dev/zero) is read as a
// file, whose record bounds refuse what is no deck.
bool is_stream(const std::string& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec) return false;
    if (fs::is_fifo(st) || fs::is_socket(st)) return true;
    return fs::is_regular_file(st) && (path.starts_with("/dev/") || path.starts_with("/proc/"));
}

StreamDeck read_stream_deck(const std::string& path, const std::function<int()>& interrupted, std::size_t limit,
                            int wait_seconds) {
    using clock = std::chrono::steady_clock;
    StreamDeck d;
    // Non-blocking: opening a FIFO for reading would otherwise wait for a
    // writer without end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        d.error = std::string("cannot be opened (") + std::strerror(errno) + ")";
        return d;
    }
    auto deadline = clock::now() + std::chrono::seconds(wait_seconds);
    char buf[65536];
    for (;;) {
        if (interrupted && interrupted() != 0) {
            d.error = "was not read to its end: the run was interrupted";
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) {
            d.error = "sent nothing for " + std::to_string(wait_seconds) + " s; it was read up to byte " +
                      std::to_string(d.text.size()) + " and is refused";
            break;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR) {
            d.error = std::string("cannot be read (") + std::strerror(errno) + ")";
            break;
        }
        if (ready <= 0) continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) {
            d.ok = true;
            break;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                // Not yet a writer (a FIFO reports its end only after one
                // has come and gone): wait.
                if (p.revents & POLLHUP) {
                    d.ok = true;
                    break;
                }
                continue;
            }
            d.error = std::string("cannot be read (") + std::strerror(errno) + ")";
            break;
        }
        if (d.text.size() + static_cast<std::size_t>(n) > limit) {
            d.error = "holds more than " + std::to_string(limit >> 20) + " MiB, too much for a deck";
            break;
        }
        d.text.append(buf, static_cast<std::size_t>(n));
        deadline = clock::now() + std::chrono::seconds(wait_seconds);
    }
    ::close(fd);
    if (!d.ok) d.text.clear();
    return d;
}

}  // namespace rivnet
