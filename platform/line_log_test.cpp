#include "platform/line_log.h"

#include <gtest/gtest.h>

#include <filesystem>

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

} // namespace
