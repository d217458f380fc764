// The tests' restart writer seam (restart/restart.h): while a RestartFault
// lives, the writer calls its function between the junction and the channel
// records of the deck (which throws to kill the writer there).
#pragma once

#include <functional>
#include <utility>

namespace rivnet::test {

class RestartFault {
public:
    explicit RestartFault(std::function<void()> f);
    ~RestartFault();
    RestartFault(const RestartFault&) = delete;
    RestartFault& operator=(const RestartFault&) = delete;
};

}  // namespace rivnet::test
