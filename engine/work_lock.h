// The working folder of a run belongs to it alone: the fixed files
// (SCRATCH.TMP, SUMRY2.OUT, RESTART.OUT, RESTART.INP) have fixed names, so
// two runs in one folder would write into each other's files.
//
// A WorkLock holds an exclusive advisory lock (flock) on the lock file
// ".rivnet.lock" in the folder for as long as it lives. The lock file names
// the holder (its process id and deck). The kernel releases the lock when
// the process dies; the lock file is removed when the WorkLock ends.
//
//     WorkLock lock;
//     if (!lock.acquire(dir, deck)) { puts(lock.refusal().c_str()); return 75; }
#pragma once

#include <string>

namespace rivnet {

class WorkLock {
public:
    static constexpr const char* FILE_NAME = ".rivnet.lock";

    WorkLock() = default;
    WorkLock(const WorkLock&) = delete;
    WorkLock& operator=(const WorkLock&) = delete;
    ~WorkLock() { release(); }

    // Creates `dir` when it is missing and takes the lock; `deck` is written
    // into the lock file for a run that finds the folder taken. False when
    // another holder has it or the folder cannot be used: refusal() says why
    // and busy() tells the two apart.
    bool acquire(const std::string& dir, const std::string& deck);
    // Names another deck in the lock file (the dialogue learns it late).
    void set_deck(const std::string& deck);
    // Removes the lock file and gives the lock up.
    void release();

    bool held() const { return fd_ >= 0; }
    bool busy() const { return busy_; }
    const std::string& refusal() const { return refusal_; }
    const std::string& path() const { return path_; }

private:
    void write_holder(const std::string& deck);
    int fd_ = -1;
    bool busy_ = false;
    std::string path_, refusal_;
};

}  // namespace rivnet
