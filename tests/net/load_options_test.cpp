// The load driver's command line and the figures it reads from the
// server's /metrics (bot/lib/load_options.h).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bot/lib/load_options.h"

namespace {

TEST(LoadOptionsTest, GoodCommandLinesAreRead) {
    // Zero is a proper value for --warmup and --drop-every, and --settle takes a fraction. --host
    // is left out, so its default is checked below.
    auto o = bot::parse_load_options({"--port", "30001", "--bots", "500", "--seconds", "600", "--threads", "2",
                                      "--warmup", "0", "--server-pid", "1234", "--name-prefix", "crowd",
                                      "--drop-every", "0", "--settle", "2.5", "--report-every", "60"});
    ASSERT_TRUE(o) << o.error().message;
    EXPECT_EQ(o.value().port, 30001);
    EXPECT_EQ(o.value().bots, 500);
    EXPECT_EQ(o.value().seconds, 600);
    EXPECT_EQ(o.value().threads, 2);
    EXPECT_EQ(o.value().warmup, 0);
    EXPECT_EQ(o.value().server_pid, 1234);
    EXPECT_EQ(o.value().name_prefix, "crowd");
    EXPECT_EQ(o.value().host, "127.0.0.1");
    EXPECT_EQ(o.value().drop_every, 0);
    EXPECT_EQ(o.value().settle, 2.5);
    EXPECT_EQ(o.value().report_every, 60);
    // By default the bots drop and pick up items, and the figures come once.
    auto plain = bot::parse_load_options({"--port", "30001", "--bots", "1"});
    // The port and the number of bots are the two options a run cannot do without, so this is the
    // shortest complete command line.
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain.value().drop_every, 5);
    EXPECT_EQ(plain.value().settle, 5);
    EXPECT_EQ(plain.value().report_every, 0);
    // Asking for help must succeed on its own, without the options that are otherwise required.
    auto help = bot::parse_load_options({"--help"});
    ASSERT_TRUE(help);
    EXPECT_TRUE(help.value().help);
}

TEST(LoadOptionsTest, BadInputIsAnsweredNamingTheOptionAndTheFault) {
    // The expected text is only a part of the message, so the parser may say more around it.
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // The faults are told apart in steps. "10x" is no number because the whole text has to be
    // read, "2.5" is a number but not a whole one, and 0 bots is whole but out of range. "nan" is
    // refused as a number, since comparisons with it are false and a range check could let it
    // through. A value such as "-5" is taken as the option's value and then fails the range, not
    // as an option of its own.
    const std::vector<Case> cases = {
        {{"--bots", "10"}, "--port is required"},
        {{"--port", "30000"}, "--bots is required"},
        {{"--port", "30000", "--bots"}, "--bots needs a value"},
        {{"--port", "30000", "--bots", "ten"}, "--bots needs a number, not \"ten\""},
        {{"--port", "30000", "--bots", "10x"}, "--bots needs a number, not \"10x\""},
        {{"--port", "30000", "--bots", "2.5"}, "--bots needs a whole number, not \"2.5\""},
        {{"--port", "30000", "--bots", "0"}, "--bots must be from 1 to 20000, not 0"},
        {{"--port", "70000", "--bots", "1"}, "--port must be from 1 to 65535, not 70000"},
        {{"--port", "30000", "--bots", "1", "--seconds", "-5"}, "--seconds must be from 1 to 86400, not -5"},
        {{"--port", "30000", "--bots", "1", "--seconds", "nan"}, "--seconds needs a number, not \"nan\""},
        {{"--port", "30000", "--bots", "1", "--threads", ""}, "--threads needs a number, not an empty text"},
        {{"--port", "30000", "--bots", "1", "--name-prefix", "a b"}, "--name-prefix needs 1 to 12 letters"},
        {{"--port", "30000", "--bots", "1", "--bogus", "1"}, "unknown option \"--bogus\""},
        {{"--port", "30000", "--bots", "1", "--drop-every", "1.5"}, "--drop-every needs a whole number, not \"1.5\""},
        {{"--port", "30000", "--bots", "1", "--drop-every", "-1"}, "--drop-every must be from 0 to 3600, not -1"},
        {{"--port", "30000", "--bots", "1", "--settle", "0"}, "--settle must be from 1 to 120, not 0"},
        {{"--port", "30000", "--bots", "1", "--report-every", "often"}, "--report-every needs a number, not \"often\""},
        {{"--port", "30000", "--bots", "1", "--settle"}, "--settle needs a value"},
        {{"30000"}, "unknown option \"30000\""},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        auto o = bot::parse_load_options(c.args);
        // There is an error to read only when parsing failed, so the test stops here if it did
        // not.
        ASSERT_FALSE(o);
        EXPECT_NE(o.error().message.find(c.says), std::string::npos) << o.error().message;
    }
}

TEST(LoadOptionsTest, MetricsAndTheStepPercentileAreReadFromTheServersText) {
    // Bucket counts are cumulative: 90 steps took up to 0.01 s and 100 up to 0.02 s, so 10 lie
    // between. For the 0.95 quantile the 95th step is wanted, (95 - 90) / 10 = 0.5 of the way
    // through that bucket, which gives 0.015 s.
    const auto m = bot::parse_metrics(
        "# HELP tolvane_step_seconds Time a server step took.\n"
        "# TYPE tolvane_step_seconds histogram\n"
        "tolvane_step_seconds_bucket{le=\"0.01\"} 90\n"
        "tolvane_step_seconds_bucket{le=\"0.02\"} 100\n"
        "tolvane_step_seconds_bucket{le=\"+Inf\"} 100\n"
        "tolvane_connections_closed_total{reason=\"Too slow\"} 3\n"
        "tolvane_step_seconds_count 100\n");
    EXPECT_EQ(m.at("tolvane_step_seconds_count"), 100);
    // The key is everything before the value, labels included. The space inside "Too slow" means a
    // line cannot be cut at its first space.
    EXPECT_EQ(m.at("tolvane_connections_closed_total{reason=\"Too slow\"}"), 3);
    EXPECT_EQ(m.count("# TYPE tolvane_step_seconds histogram"), 0u);
    // 95 of 100: half way into the bucket from 10 to 20 ms.
    EXPECT_NEAR(bot::histogram_quantile({{0.01, 90}, {0.02, 100}, {INFINITY, 100}}, 0.95), 0.015, 1e-9);
    // Only 50 of the 100 steps lie below a finite bound, so the 95th falls into the +Inf bucket.
    // That has no upper end to interpolate towards, and the answer stays at 0.02.
    EXPECT_NEAR(bot::histogram_quantile({{0.01, 50}, {0.02, 50}, {INFINITY, 100}}, 0.95), 0.02, 1e-9)
        << "beyond the last bound only that bound is known";
    // A server that has not stepped yet has only zero counts; the answer is then 0 and not the
    // result of a division by zero.
    EXPECT_EQ(bot::histogram_quantile({{0.01, 0}, {INFINITY, 0}}, 0.95), 0);
    // The values come unsorted: in order they are 1, 2, 3, 4, 5, with 3 in the middle. An empty
    // list gives 0.
    EXPECT_EQ(bot::percentile({5, 1, 4, 2, 3}, 0.5), 3);
    EXPECT_EQ(bot::percentile({}, 0.5), 0);
}

}  // namespace
