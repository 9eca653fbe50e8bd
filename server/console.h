#pragma once
// The console: a thread reads standard input line by line and hands the lines
// to the game thread, which takes them between server steps.

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace server {

class ConsoleReader {
public:
    ConsoleReader() = default;
    ~ConsoleReader();
    ConsoleReader(const ConsoleReader&) = delete;
    ConsoleReader& operator=(const ConsoleReader&) = delete;

    void start();
    void stop();   // the reader thread notices within a fraction of a second

    // Lines read since the last call, in order.
    std::vector<std::string> take_lines();
    // Standard input has ended (or failed) and every line before it was taken.
    bool finished();

private:
    void run();

    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::deque<std::string> lines_;
    bool eof_ = false;
};

// The text without the chat colour escapes ("\x1b(...)"), for a plain terminal.
std::string strip_colour_escapes(const std::string& text);

}  // namespace server
