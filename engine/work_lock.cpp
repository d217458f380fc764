// The lock of a run's working folder (see work_lock.h).
//
// The lock file is removed by its holder while the lock is still held. A
// run that opened the file just before the removal and then gets the lock
// holds it on a name that no longer exists; it sees that the file it locked
// is not the one the folder now names and starts again.
#include "engine/work_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

namespace rivnet {
namespace fs = std::filesystem;
namespace {

// The holder's lines, as one phrase: "process 123, deck RIVER.DAT".
std::string describe_holder(const std::string& text) {
    std::string pid, deck;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        if (line.rfind("pid ", 0) == 0) pid = line.substr(4);
        if (line.rfind("deck ", 0) == 0) deck = line.substr(5);
        pos = end + 1;
    }
    if (pid.empty()) return "a process that has not yet named itself";
    return "process " + pid + ", deck " + (deck.empty() ? "not yet named" : deck);
}

// What the lock file says; a holder writes it just after taking the lock,
// so an empty file is read again for a moment.
std::string read_holder(const std::string& path) {
    std::string text;
    for (int attempt = 0; attempt < 20; ++attempt) {
        text.clear();
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            char buf[1024];
            ssize_t n;
            while (text.size() < 4096 && (n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
            ::close(fd);
        }
        if (text.find("pid ") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
}

// What stands where the lock file should be.
std::string what_is(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "not a regular file";
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    return "not a regular file";
}

}  // namespace

bool WorkLock::acquire(const std::string& dir, const std::string& deck) {
    release();
    busy_ = false;
    refusal_.clear();
    std::error_code ec;
    const std::string folder = dir.empty() ? std::string(".") : dir;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) {
        refusal_ = "rivnet: the working folder " + folder + " does not exist and cannot be created" +
                   (ec ? " (" + ec.message() + ")" : std::string());
        return false;
    }
    path_ = folder == "." ? std::string(FILE_NAME) : folder + "/" + FILE_NAME;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Never through a link planted in its place, never waiting on a FIFO.
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0) {
            const int e = errno;
            struct stat st {};
            if (e == ELOOP || (::lstat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))) {
                refusal_ = "rivnet: the lock file " + path_ + " is " + what_is(path_) +
                           ", not a regular file; remove it (a run never writes through it)";
                return false;
            }
            refusal_ = "rivnet: cannot create the lock file " + path_ + " (" + std::strerror(e) + ")";
            return false;
        }
        if (struct stat st {}; ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            refusal_ = "rivnet: the lock file " + path_ + " is " + what_is(path_) +
                       ", not a regular file; remove it (a run never writes through it)";
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            ::close(fd);
            if (e == EWOULDBLOCK) {
                busy_ = true;
                refusal_ = "rivnet: the working folder " + folder + " is in use by another run (" +
                           describe_holder(read_holder(path_)) + "; lock file " + path_ +
                           "); give this run a folder of its own with --work-dir";
            } else {
                refusal_ = "rivnet: cannot lock " + path_ + " (" + std::strerror(e) + ")";
            }
            return false;
        }
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::stat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            fd_ = fd;
            write_holder(deck);
            return true;
        }
        ::close(fd);   // the holder removed the file between our open and our lock
    }
    refusal_ = "rivnet: cannot lock " + path_ + " (it keeps being replaced)";
    return false;
}

void WorkLock::write_holder(const std::string& deck) {
    if (fd_ < 0) return;
    const std::string text = "pid " + std::to_string(::getpid()) + "\ndeck " + deck + "\n";
    if (::ftruncate(fd_, 0) != 0) return;
    (void)!::pwrite(fd_, text.data(), text.size(), 0);
}

void WorkLock::set_deck(const std::string& deck) { write_holder(deck); }

void WorkLock::release() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

}  // namespace rivnet
