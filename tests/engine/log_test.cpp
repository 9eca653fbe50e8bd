// The server log file: an error repeating every step is written once per
// window with a count of what was left out, while action lines and distinct
// errors are all written.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/log.h"
#include "tests/support/files.h"

namespace {

using tolvane::LogLevel;

// The lines of the file without their time stamps.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const std::size_t after_stamp = line.find(": ");
        out.push_back(after_stamp == std::string::npos ? line : line.substr(after_stamp + 2));
        start = end + 1;
    }
    return out;
}

TEST(LogTest, RepeatedErrorsAreCountedNotWrittenEachTime) {
    test::TempDir dir;
    const auto file = dir.path() / "debug.txt";
    double now = 0;
    {
        engine::Log log;
        log.set_stderr(false);
        log.set_capture(true);
        log.set_clock([&] { return now; });
        ASSERT_TRUE(log.open_file(file).ok());
        // A failing callback, 20 times a second for 25 seconds, among other lines.
        for (int step = 0; step < 500; ++step) {
            now = step / 20.0;
            log.write(LogLevel::error, "Object test:bad: on_step failed: boom");
            if (step % 100 == 0) log.write(LogLevel::action, "alice digs default:stone");
        }
        log.write(LogLevel::error, "a different error");
        log.write(LogLevel::error, "a different error");
        // Every line still reaches the capture the tests read.
        EXPECT_EQ(log.captured().size(), 500u + 5u + 2u);
    }
    const std::string bad = "ERROR[Server]: Object test:bad: on_step failed: boom";
    const std::vector<std::string> expected = {
        bad,
        "ACTION[Server]: alice digs default:stone",
        "ACTION[Server]: alice digs default:stone",
        bad + " (repeated 199 more times in the last 10 s)",
        bad,
        "ACTION[Server]: alice digs default:stone",
        "ACTION[Server]: alice digs default:stone",
        bad + " (repeated 199 more times in the last 10 s)",
        bad,
        "ACTION[Server]: alice digs default:stone",
        "ERROR[Server]: a different error",
        // Closing the log writes what is still counted.
        bad + " (repeated 99 more times since it was last written)",
        "ERROR[Server]: a different error (repeated 1 more time since it was last written)",
    };
    EXPECT_EQ(lines_of(test::read_file(file)), expected);
}

TEST(LogTest, WithoutAWindowEveryCopyIsWritten) {
    test::TempDir dir;
    const auto file = dir.path() / "debug.txt";
    {
        engine::Log log;
        log.set_stderr(false);
        log.set_repeat_window(0);
        ASSERT_TRUE(log.open_file(file).ok());
        for (int i = 0; i < 3; ++i) log.write(LogLevel::warning, "same");
    }
    EXPECT_EQ(lines_of(test::read_file(file)).size(), 3u);
}

}  // namespace
