// The file layer under real system conditions: opens refused for what is
// not a regular file, and calls interrupted by a signal while they block.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/errors.h"
#include "engine/posix_file.h"
#include "tests/support/test_support.h"

namespace tovik {
namespace {

// Every refusal of OpenForReading, for a missing file and for what is not a
// regular file alike: an EInOutError with its code, and no descriptor left.
TEST(PosixFile, OpenForReadingRefusesWhatIsNoRegularFile)
{
    test::TempDir dir;
    ASSERT_EQ(mkfifo("pipe", 0644), 0);
    std::filesystem::create_directory("folder");
    const struct { const char* path; int code; } cases[] = {
        {"absent.gb", kFileNotFoundCode},
        {"no-such-folder/absent.gb", kInvalidFileNameCode},
        {"pipe", kAccessDeniedCode},
        {"folder", kAccessDeniedCode},
        {"/dev/null", kAccessDeniedCode},
    };
    for (const auto& c : cases) {
        const int descriptors = test::OpenDescriptorCount();
        try {
            File::OpenForReading(c.path);
            ADD_FAILURE() << c.path << " was opened";
        } catch (const EInOutError& error) {
            EXPECT_EQ(error.Code(), c.code) << c.path;
        }
        EXPECT_EQ(test::OpenDescriptorCount(), descriptors) << c.path;
    }
}

// A signal handler installed without SA_RESTART, so that a blocked call
// returns EINTR; counts the signals it caught.
class InterruptingSignal {
public:
    InterruptingSignal()
    {
        struct sigaction action {};
        action.sa_handler = [](int) { ++caught; };
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART
        caught = 0;
        EXPECT_EQ(sigaction(SIGUSR1, &action, &saved_), 0);
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &saved_, nullptr); }

    // Runs `blocking` on this thread while another thread signals it every
    // few milliseconds; after `signals` of them have been caught, the other
    // thread calls `release`, which lets the blocked call finish.
    void Interrupt(const std::function<void()>& blocking, const std::function<void()>& release, int signals = 5)
    {
        const pthread_t target = pthread_self();
        std::atomic<bool> done{false};
        std::thread other([&] {
            while (caught < signals && !done) {
                pthread_kill(target, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            release();
        });
        try {
            blocking();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the interrupted call failed: " << error.what();
        }
        done = true;
        other.join();
        EXPECT_GE(caught, signals) << "the call did not block long enough to be interrupted";
    }

    static inline std::atomic<int> caught{0};  // lock-free, so safe in a handler

private:
    struct sigaction saved_ {};
};

struct Pipe {
    Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe()
    {
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
    }
    int fds[2] = {-1, -1};
};

TEST(PosixFile, ReadRetriesWhenASignalInterruptsIt)
{
    InterruptingSignal signal;
    Pipe pipe;
    File reader(pipe.fds[0], /*owned=*/false);
    char buffer[16] = {};
    size_t got = 0;
    signal.Interrupt([&] { got = reader.Read(buffer, sizeof buffer); },
                     [&] { EXPECT_EQ(write(pipe.fds[1], "riga", 4), 4); });
    EXPECT_EQ(std::string(buffer, got), "riga");
}

TEST(PosixFile, WriteAllRetriesAndWritesEverythingWhenInterrupted)
{
    InterruptingSignal signal;
    Pipe pipe;
    // Fill the pipe, so that the next write blocks at once.
    const int flags = fcntl(pipe.fds[1], F_GETFL);
    ASSERT_EQ(fcntl(pipe.fds[1], F_SETFL, flags | O_NONBLOCK), 0);
    size_t filled = 0;
    for (char block[4096] = {}; write(pipe.fds[1], block, sizeof block) > 0;)
        filled += sizeof block;
    ASSERT_EQ(errno, EAGAIN);
    ASSERT_EQ(fcntl(pipe.fds[1], F_SETFL, flags), 0);

    std::vector<char> data(200000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char('a' + i % 26);
    std::string received;
    std::thread drain;
    File writer(pipe.fds[1], /*owned=*/false);
    signal.Interrupt([&] { writer.WriteAll(data.data(), data.size()); },
                     [&] {
                         drain = std::thread([&] {
                             std::vector<char> block(65536);
                             for (size_t left = filled + data.size(); left > 0;) {
                                 const ssize_t n = read(pipe.fds[0], block.data(), std::min(block.size(), left));
                                 if (n <= 0)
                                     break;
                                 received.append(block.data(), size_t(n));
                                 left -= size_t(n);
                             }
                         });
                     });
    // The reader meets the end here, should the write have stopped short.
    close(pipe.fds[1]);
    pipe.fds[1] = -1;
    drain.join();
    ASSERT_EQ(received.size(), filled + data.size());
    EXPECT_EQ(received.substr(filled), std::string(data.begin(), data.end()));
}

// Creating the listing on a FIFO blocks in open until a reader comes.
TEST(PosixFile, CreateForWritingRetriesTheOpenWhenInterrupted)
{
    test::TempDir dir;
    ASSERT_EQ(mkfifo("listing", 0644), 0);
    InterruptingSignal signal;
    int readerFd = -1;
    File created;
    signal.Interrupt([&] { created = File::CreateForWriting(dir.File("listing")); },
                     // A reader that does not wait for a writer itself.
                     [&] { readerFd = open(dir.File("listing").c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
    EXPECT_TRUE(created.IsOpen());
    created.WriteAll("ok", 2);
    char buffer[2];
    EXPECT_EQ(read(readerFd, buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "ok");
    created.Close();
    close(readerFd);
}

} // namespace
} // namespace tovik
