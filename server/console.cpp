/*
 * Reads standard input on its own thread and queues whole lines for another thread to collect; it
 * also strips colour escapes from text. run() keeps the unfinished line to itself, while lines_
 * and eof_ cross threads under mutex_. A caller drains take_lines() before asking finished().
 */
#include "server/console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace server {

// A std::thread destroyed while still joinable ends the program, so it is joined first.
ConsoleReader::~ConsoleReader() { stop(); }

void ConsoleReader::start() { thread_ = std::thread([this] { run(); }); }

void ConsoleReader::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void ConsoleReader::run() {
    std::string pending;
    char buf[4096];
    while (!stop_) {
        pollfd pfd{STDIN_FILENO, POLLIN, 0};
        int r = ::poll(&pfd, 1, 100);   // wake up now and then to notice stop()
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) continue;
        // A failed poll counts as a failed read, and either ends the input below.
        ssize_t n = r < 0 ? -1 : ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        std::lock_guard lock(mutex_);
        if (n <= 0) {
            // An unterminated last line is queued under the same lock that sets eof_, so
            // finished() cannot turn true ahead of it.
            if (!pending.empty()) lines_.push_back(pending);
            eof_ = true;
            return;
        }
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t start = 0, nl;
        // "ab\r\ncd" queues "ab" and leaves "cd" in pending for the next read to complete.
        while ((nl = pending.find('\n', start)) != std::string::npos) {
            std::string line = pending.substr(start, nl - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines_.push_back(std::move(line));
            start = nl + 1;
        }
        pending.erase(0, start);
    }
}

std::vector<std::string> ConsoleReader::take_lines() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out(lines_.begin(), lines_.end());
    lines_.clear();
    return out;
}

bool ConsoleReader::finished() {
    std::lock_guard lock(mutex_);
    return eof_ && lines_.empty();
}

std::string strip_colour_escapes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b') {
            if (i + 1 < text.size() && text[i + 1] == '(') {
                auto close = text.find(')', i + 2);
                if (close != std::string::npos) {
                    // The loop's ++i then steps past the ')', so "\x1b(x)hi" gives "hi".
                    i = close;
                    continue;
                }
            } else if (i + 1 < text.size()) {
                ++i;   // a two-byte escape such as "\x1bE"
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace server
