// Temporary files beside a file, and files replaced whole.
#include "records/atomic_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>

namespace rivnet {

namespace fs = std::filesystem;

std::FILE* create_temporary(const std::string& name, std::string& path, std::string& why) {
    static const char alnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
    int err = EEXIST;
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        std::string tail;
        for (int k = 0; k < 8; ++k) tail += alnum[gen() % (sizeof alnum - 1)];
        path = name + "." + tail + ".tmp";
        errno = 0;
        if (std::FILE* f = std::fopen(path.c_str(), "w+bx")) return f;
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
    if (fs::is_directory(path, ec)) return "it is a folder";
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
    fs::rename(tmp, path, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        return ec.message();
    }
    return {};
}

std::string check_replaceable(const std::string& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return "it is a folder";
    std::string tmp, why;
    std::FILE* f = create_temporary(path, tmp, why);
    if (!f) return why;
    std::fclose(f);
    fs::remove(tmp, ec);
    return {};
}

}  // namespace rivnet
