// Temporary files beside a file, and files replaced whole.
#include "records/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>

namespace rivnet {

namespace fs = std::filesystem;

namespace {

constexpr int TAIL = 8;   // letters or digits between NAME. and .tmp

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string temporary_name(const std::string& name) {
    static const char alnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
    std::string tail;
    for (int k = 0; k < TAIL; ++k) tail += alnum[gen() % (sizeof alnum - 1)];
    return name + "." + tail + ".tmp";
}

bool is_temporary_of(const std::string& name, const std::string& file) {
    const std::string base = fs::path(name).filename().string();
    const std::string f = fs::path(file).filename().string();
    if (base.empty() || f.size() != base.size() + 1 + TAIL + 4 || !f.starts_with(base + ".") || !f.ends_with(".tmp"))
        return false;
    for (std::size_t k = base.size() + 1; k < base.size() + 1 + TAIL; ++k)
        if (!is_alnum(f[k])) return false;
    return true;
}

std::string not_a_regular_file(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return {};
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    return "not a regular file";
}

std::string rename_into_place(const std::string& tmp, const std::string& path) {
    std::error_code ec;
    if (const std::string what = not_a_regular_file(path); !what.empty()) {
        fs::remove(tmp, ec);
        return "it is " + what + ", not a regular file, and is left as it is";
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        fs::remove(tmp, ec);
        return std::strerror(e);
    }
    return {};
}

int remove_stale_temporaries(const std::string& path) {
    const fs::path target(path);
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code ec;
    int removed = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        if (!is_temporary_of(path, p.filename().string())) continue;
        // Only a regular file of this process's user that no writer locks.
        const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (::unlink(p.c_str()) == 0) ++removed;
        }
        ::close(fd);
    }
    return removed;
}

std::FILE* create_temporary(const std::string& name, std::string& path, std::string& why) {
    // What a killed writer of `name` left goes first: every writer of a
    // file cleans up after the last one, whichever program or call it was.
    remove_stale_temporaries(name);
    int err = EEXIST;
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        path = temporary_name(name);
        errno = 0;
        if (std::FILE* f = std::fopen(path.c_str(), "w+bx")) {
            // Held while it is written: the mark of a live temporary.
            (void)::flock(::fileno(f), LOCK_EX | LOCK_NB);
            return f;
        }
        err = errno ? errno : EIO;
    }
    const fs::path folder = fs::path(name).parent_path();
    why = "no temporary file can be made in the folder " + (folder.empty() ? std::string(".") : folder.string()) +
          ": " + std::strerror(err);
    path.clear();
    return nullptr;
}

std::string replace_file(const std::string& path, const std::string& text) {
    std::error_code ec;
    if (const std::string what = not_a_regular_file(path); !what.empty())
        return "it is " + what + ", not a regular file";
    std::string tmp, why;
    std::FILE* f = create_temporary(path, tmp, why);
    if (!f) return why;
    errno = 0;
    const bool wrote = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
    const int write_errno = errno;
    errno = 0;
    const bool closed = std::fclose(f) == 0;
    const int close_errno = errno;
    if (!wrote || !closed) {
        fs::remove(tmp, ec);
        return std::strerror(!wrote ? (write_errno ? write_errno : EIO) : (close_errno ? close_errno : EIO));
    }
    return rename_into_place(tmp, path);
}

std::string check_replaceable(const std::string& path) {
    std::error_code ec;
    if (const std::string what = not_a_regular_file(path); !what.empty())
        return "it is " + what + ", not a regular file";
    std::string tmp, why;
    std::FILE* f = create_temporary(path, tmp, why);
    if (!f) return why;
    std::fclose(f);
    fs::remove(tmp, ec);
    return {};
}

}  // namespace rivnet
