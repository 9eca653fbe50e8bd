// A server killed at any moment, a save included, leaves a world that opens
// cleanly: every block whole and every round either fully there or absent.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "engine/storage/world_store.h"
#include "tests/storage/storage_fixture.h"

namespace engine::storage {
namespace {

constexpr int kBlocksPerRound = 60;

// A block whose every byte says which round wrote it.
BlockData round_block(std::int64_t round) {
    BlockData b = testing::sample_block(static_cast<int>(round));
    b.param2.fill(static_cast<std::uint8_t>(round & 0xff));
    b.timestamp = round;
    return b;
}

// The child: saves round after round until it is killed, writing a byte to
// `committed_fd` after each round it waited for.
[[noreturn]] void save_forever(const std::string& dir, std::int64_t first_round, int committed_fd) {
    auto store = WorldStore::open(dir, nullptr);
    if (!store) _exit(3);
    for (std::int64_t round = first_round;; ++round) {
        for (int i = 0; i < kBlocksPerRound; ++i) store.value()->save_block({i, 0, 0}, round_block(round));
        store.value()->kv_put("round", std::to_string(round));
        store.value()->stat_set("rounds", static_cast<double>(round));
        store.value()->save_round();   // the save thread writes while the next round is built
        if (round % 4 == 0 && store.value()->save_and_wait()) {
            const char byte = 1;
            if (::write(committed_fd, &byte, 1) < 0) {
                // Nobody listens any more; keep saving until killed.
            }
        }
    }
}

TEST(CrashTest, KilledDuringSavesTheWorldAlwaysReopensConsistent) {
    testing::TempDir dir;
    std::mt19937 rng(12345);
    std::int64_t last_seen = 0;
    for (int kill = 0; kill < 12; ++kill) {
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_fds[0]);
            save_forever(dir.path(), last_seen + 1, pipe_fds[1]);
        }
        ::close(pipe_fds[1]);
        if (kill == 0) {
            // On a loaded machine the first commit can take longer than any
            // fixed wait: the first kill comes after it, the others anywhere.
            pollfd committed{pipe_fds[0], POLLIN, 0};
            EXPECT_EQ(::poll(&committed, 1, 60000), 1) << "the saver committed nothing within a minute";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(40 + rng() % 120));
        ::kill(child, SIGKILL);
        ::close(pipe_fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped by itself with " << WEXITSTATUS(status);

        auto store = WorldStore::open(dir.path(), nullptr);
        ASSERT_TRUE(store) << "after kill " << kill << ": " << store.error().message;
        auto kv = store.value()->kv_get("round");
        if (!kv) continue;   // killed before the first commit
        const std::int64_t round = std::stoll(*kv);
        EXPECT_GE(round, last_seen) << "a committed round went missing";
        for (int i = 0; i < kBlocksPerRound; ++i) {
            BlockLoad b = store.value()->load_block({i, 0, 0});
            ASSERT_EQ(b.status, BlockLoad::Status::loaded) << "block " << i << " after kill " << kill << ": " << b.message;
            // One transaction per round: all blocks and the key agree.
            EXPECT_EQ(b.data, round_block(round)) << "block " << i << " after kill " << kill;
        }
        EXPECT_EQ(store.value()->stat_get("rounds"), static_cast<double>(round));
        last_seen = round;
    }
    EXPECT_GT(last_seen, 0) << "no round was ever committed";
}

}  // namespace
}  // namespace engine::storage
