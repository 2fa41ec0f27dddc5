/*
 * Runs appends against real files in a temporary directory and compares the whole file afterwards,
 * since both the header rule and the rule against partial lines show in the exact bytes. Failures
 * that a healthy disk does not give are set up on a ScriptedFileOperations handed to the log,
 * which must be declared before the log because the log keeps a reference to it. The last tests
 * fork: one makes two writers meet on an empty file, the other kills a writer in mid-run. Each
 * parent reaps its child before it reads the result.
 */
#include "platform/line_log.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/scripted_file_operations.h"
#include "platform/temporary_directory.h"

namespace {

TEST(FileLineLog, WritesTheHeaderOnlyIntoANewOrEmptyFile) {
    TemporaryDirectory directory;
    FileLineLog log(directory.file("passes.csv"));
    ASSERT_TRUE(log.append("h\n", "one\n"));
    ASSERT_TRUE(log.append("h\n", "two\n"));
    EXPECT_EQ(directory.read("passes.csv"), "h\none\ntwo\n");

    directory.write("old.csv", "h\nearlier\n");
    FileLineLog old(directory.file("old.csv"));
    ASSERT_TRUE(old.append("h\n", "three\n"));
    EXPECT_EQ(directory.read("old.csv"), "h\nearlier\nthree\n") << "no header in the middle";

    // The file exists with size 0, so the header check passes without reading and the header goes
    // in as for a new file.
    directory.write("empty.csv", "");
    FileLineLog empty(directory.file("empty.csv"));
    ASSERT_TRUE(empty.append("h\n", "four\n"));
    EXPECT_EQ(directory.read("empty.csv"), "h\nfour\n");
}

TEST(FileLineLog, AFileThatCannotBeWrittenNamesItselfAndTheReason) {
    TemporaryDirectory directory;
    // The constructor opens nothing, and O_CREAT makes the file but not its folder, so the failure
    // comes from append. That is why the same object works again once the folder exists.
    FileLineLog gone(directory.file("removed/passes.csv"));
    const Status missing = gone.append("h\n", "one\n");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_NE(missing.error().what.find("removed/passes.csv"), std::string::npos);

    std::filesystem::create_directory(directory.file("removed"));
    EXPECT_TRUE(gone.append("h\n", "two\n")) << "a folder that comes back is used again";
    EXPECT_EQ(directory.read("removed/passes.csv"), "h\ntwo\n");

    // This device refuses writes with ENOSPC. Its size reads as 0, so append gets past the header
    // check and fails at the write itself.
    if (std::filesystem::exists("/dev/full")) {
        FileLineLog full("/dev/full");
        const Status status = full.append("h\n", "one\n");
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().code, ENOSPC);
    }
}

TEST(FileLineLog, FlushesEachLineOnceAfterItsWriteAndAFailedFlushCutsNothing) {
    TemporaryDirectory directory;
    ScriptedFileOperations disk;
    FileLineLog log(directory.file("passes.csv"), disk);
    ASSERT_TRUE(log.append("h\n", "one\n"));
    ASSERT_TRUE(log.append("h\n", "two\n"));
    // The sizes are those of the file at each flush: 2 header bytes and 4 of the line give 6, then
    // 4 more give 10. A flush ahead of its write would see 0 and 6.
    EXPECT_EQ(disk.synced_sizes, (std::vector<off_t>{6, 10})) << "one flush, after the line";

    disk.fsync_error = EIO;
    const Status failed = log.append("h\n", "three\n");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, EIO);
    EXPECT_EQ(failed.error().what,
              directory.file("passes.csv") + ": cannot flush it to the disk: Input/output error");
    // Other writers may have appended after it: the file is never cut for a flush.
    EXPECT_EQ(directory.read("passes.csv"), "h\none\ntwo\nthree\n");
}

TEST(FileLineLog, AShortWriteLeavesNothingOfItsLine) {
    TemporaryDirectory directory;
    directory.write("passes.csv", "h\none\n");
    ScriptedFileOperations disk;
    // The line has 14 bytes; whatever part of it gets in lies after byte 6, the size append took
    // under the lock and cuts back to.
    disk.budget = 3;
    FileLineLog log(directory.file("passes.csv"), disk);
    const Status failed = log.append("h\n", "a longer line\n");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, ENOSPC);
    EXPECT_EQ(directory.read("passes.csv"), "h\none\n");
}

TEST(FileLineLog, AFileOfAnotherHeaderIsRefusedAndLeftAsItIs) {
    TemporaryDirectory directory;
    const std::string header = "time,pass,station\n";
    // The newline ending the header matters: newer.csv matches its first 17 bytes and differs only
    // at the 18th, a comma. older.csv (14 bytes) and short.csv (4) are shorter than the header and
    // are refused by size alone.
    const struct {
        const char* name;
        std::string contents;
        bool ours;
    } cases[] = {
        {"ours.csv", header + "1,2,3\n", true},
        {"empty.csv", "", true},
        {"older.csv", "time,pass\n1,2\n", false},
        {"newer.csv", "time,pass,station,serial\n1,2,3,4\n", false},
        {"short.csv", "time", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        directory.write(c.name, c.contents);
        FileLineLog log(directory.file(c.name));
        EXPECT_EQ(log.check(header).ok(), c.ours);
        const Status appended = log.append(header, "4,5,6\n");
        ASSERT_EQ(appended.ok(), c.ours);
        if (c.ours) {
            EXPECT_EQ(directory.read(c.name),
                      (c.contents.empty() ? header : c.contents) + "4,5,6\n");
            continue;
        }
        EXPECT_EQ(appended.error().what,
                  directory.file(c.name) + ": cannot append to it: its header differs");
        EXPECT_EQ(log.check(header).error().what, appended.error().what);
        EXPECT_EQ(directory.read(c.name), c.contents);
    }
    FileLineLog missing(directory.file("new.csv"));
    EXPECT_TRUE(missing.check(header));
    EXPECT_FALSE(directory.exists("new.csv")) << "a check creates nothing";
}

/// Whether the process waits for a flock (the kernel lists waiters with "->").
bool waits_for_a_lock(pid_t process) {
    std::ifstream locks("/proc/locks");
    // The spaces on both sides keep process 12 from matching an entry for 123.
    const std::string pid = " " + std::to_string(process) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("-> FLOCK") != std::string::npos && line.find(pid) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The second writer starts while the first is about to write its header and line into
// the empty file: it must find the header there, not write it again.
TEST(FileLineLog, TwoWritersThatStartOnAnEmptyFileWriteOneHeader) {
    TemporaryDirectory directory;
    const std::string path = directory.file("passes.csv");
    pid_t second = -1;
    ScriptedFileOperations disk;
    // Called from within the first append, which by then holds the lock and has seen size 0.
    disk.during_write = [&] {
        second = ::fork();
        if (second == 0) {
            // The copy of the first writer's open file would hold its lock on here.
            for (int descriptor = 3; descriptor < 1024; ++descriptor) {
                ::close(descriptor);
            }
            // A flock belongs to the open file, so this fresh open competes with the parent's
            // lock. Leaving through _exit keeps the child from running the parent's destructors,
            // which it inherited with the fork.
            FileLineLog other(path);
            ::_exit(other.append("h\n", "second\n") ? 0 : 1);
        }
        // Until the second writer has written (no lock kept it out) or waits for the lock.
        for (int waited_ms = 0; waited_ms < 10000; ++waited_ms) {
            // Zeroed because WNOHANG reports no ended child as si_pid 0. WNOWAIT leaves an ended
            // child to be reaped by the waitpid below.
            siginfo_t ended{};
            ::waitid(P_PID, static_cast<id_t>(second), &ended, WEXITED | WNOHANG | WNOWAIT);
            if (ended.si_pid == second || waits_for_a_lock(second)) {
                return;
            }
            ::usleep(1000);
        }
    };
    FileLineLog first(path, disk);
    ASSERT_TRUE(first.append("h\n", "first\n"));
    // Had the callback not run or the fork failed, second would be -1, and waitpid would take that
    // as any child.
    ASSERT_GT(second, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(directory.read("passes.csv"), "h\nfirst\nsecond\n");
}

} // namespace

namespace {

// A process killed while it logs leaves whole lines only: every line in the file is one
// that was appended, complete with its line end.
TEST(FileLineLog, AProcessKilledWhileItLogsLeavesOnlyWholeLines) {
    TemporaryDirectory directory;
    const std::string path = directory.file("passes.csv");
    const std::string line = std::string(4000, 'x') + "\n";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileLineLog log(path);
        // Ends only when an append fails; the exit that follows then fails the WIFSIGNALED check.
        while (log.append("header\n", line)) {
        }
        ::_exit(1);
    }
    // Let it write for a while: until the file holds a few lines (or a deadline passes).
    const auto written = [&] {
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        // Until the child has created the file, file_size fails and returns the largest value,
        // which would pass the comparison alone. The limit is reached with the tenth line: 7 + 10
        // x 4001 = 40017.
        return !error && size >= 40000;
    };
    for (int waited_ms = 0; waited_ms < 20000 && !written(); ++waited_ms) {
        ::usleep(1000);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::string text = directory.read("passes.csv");
    ASSERT_EQ(text.rfind("header\n", 0), 0u);
    const std::string body = text.substr(7);
    // The remainder shows a partial line at the end; the loop then finds damage inside the earlier
    // ones.
    EXPECT_EQ(body.size() % line.size(), 0u) << "a part of a line was left";
    for (std::size_t at = 0; at + line.size() <= body.size(); at += line.size()) {
        ASSERT_EQ(body.compare(at, line.size(), line), 0) << "line at byte " << at;
    }
}

} // namespace
