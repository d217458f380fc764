// A deck that is not a regular file (a pipe, a FIFO, /dev/stdin) is read
// once, completely, into memory before the run, so that the run reads it as
// a file: such a stream cannot be read twice, cut or reopened.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace rivnet {

struct StreamDeck {
    bool ok = false;
    std::string text;    // the deck, when ok
    std::string error;   // why not, in words that follow the deck's name
};

inline constexpr std::size_t STREAM_DECK_LIMIT = 64u << 20;   // bytes
inline constexpr int STREAM_DECK_WAIT = 60;                    // seconds without a byte

// A pipe, a FIFO or a socket, and a regular file named in /dev or /proc
// (/dev/stdin redirected from a file): read once, as a stream.
bool is_stream(const std::string& path);

// Reads `path` to its end: at most `limit` bytes, waiting at most
// `wait_seconds` for each next piece (a FIFO without a writer, a stream
// that stalls). Stops early, not ok, when `interrupted` returns non-zero.
StreamDeck read_stream_deck(const std::string& path, const std::function<int()>& interrupted = {},
                            std::size_t limit = STREAM_DECK_LIMIT, int wait_seconds = STREAM_DECK_WAIT);

}  // namespace rivnet
