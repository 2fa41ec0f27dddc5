#include "platform/line_log.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/scripted_file_operations.h"
#include "platform/temporary_directory.h"

namespace {

TEST(FileLineLog, WritesTheHeaderOnlyIntoANewOrEmptyFile) {
    TemporaryDirectory directory;
    FileLineLog log(directory.file("passes.csv"));
    ASSERT_TRUE(log.append("h\n", "one\n"));
    ASSERT_TRUE(log.append("h\n", "two\n"));
    EXPECT_EQ(directory.read("passes.csv"), "h\none\ntwo\n");

    directory.write("old.csv", "earlier\n");
    FileLineLog old(directory.file("old.csv"));
    ASSERT_TRUE(old.append("h\n", "three\n"));
    EXPECT_EQ(directory.read("old.csv"), "earlier\nthree\n") << "no header in the middle";

    directory.write("empty.csv", "");
    FileLineLog empty(directory.file("empty.csv"));
    ASSERT_TRUE(empty.append("h\n", "four\n"));
    EXPECT_EQ(directory.read("empty.csv"), "h\nfour\n");
}

TEST(FileLineLog, AFileThatCannotBeWrittenNamesItselfAndTheReason) {
    TemporaryDirectory directory;
    FileLineLog gone(directory.file("removed/passes.csv"));
    const Status missing = gone.append("h\n", "one\n");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_NE(missing.error().what.find("removed/passes.csv"), std::string::npos);

    std::filesystem::create_directory(directory.file("removed"));
    EXPECT_TRUE(gone.append("h\n", "two\n")) << "a folder that comes back is used again";
    EXPECT_EQ(directory.read("removed/passes.csv"), "h\ntwo\n");

    if (std::filesystem::exists("/dev/full")) {
        FileLineLog full("/dev/full");
        const Status status = full.append("h\n", "one\n");
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().code, ENOSPC);
    }
}

TEST(FileLineLog, FlushesEachLineOnceAfterItsWriteAndAFailedFlushTakesTheLineOut) {
    TemporaryDirectory directory;
    ScriptedFileOperations disk;
    FileLineLog log(directory.file("passes.csv"), disk);
    ASSERT_TRUE(log.append("h\n", "one\n"));
    ASSERT_TRUE(log.append("h\n", "two\n"));
    EXPECT_EQ(disk.synced_sizes, (std::vector<off_t>{6, 10})) << "one flush, after the line";

    disk.fsync_error = EIO;
    const Status failed = log.append("h\n", "three\n");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, EIO);
    EXPECT_EQ(failed.error().what,
              directory.file("passes.csv") + ": cannot flush it to the disk: Input/output error");
    EXPECT_EQ(directory.read("passes.csv"), "h\none\ntwo\n") << "nothing of the line stays";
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
        while (log.append("header\n", line)) {
        }
        ::_exit(1);
    }
    // Let it write for a while: until the file holds a few lines (or a deadline passes).
    const auto written = [&] {
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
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
    EXPECT_EQ(body.size() % line.size(), 0u) << "a part of a line was left";
    for (std::size_t at = 0; at + line.size() <= body.size(); at += line.size()) {
        ASSERT_EQ(body.compare(at, line.size(), line), 0) << "line at byte " << at;
    }
}

} // namespace
