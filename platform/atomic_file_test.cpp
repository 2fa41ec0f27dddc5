#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/temporary_directory.h"

namespace {

const std::vector<std::string> new_lines = {"", "  title", ":00000001FF"};
const std::string new_text = "\r\n  title\r\n:00000001FF\r\n";
const std::string old_text = "the file the user already had\r\n";

mode_t mode_of(const std::string& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(AtomicFile, WritesLinesWithCrLfAsANewFileThatTheUmaskGoverns) {
    TemporaryDirectory directory;
    const mode_t umask_now = ::umask(022);

    const Status status = write_text_file(directory.file("NEW.HEX"), new_lines);

    ::umask(umask_now);
    ASSERT_TRUE(status.ok()) << status.error().what;
    EXPECT_EQ(directory.read("NEW.HEX"), new_text);
    EXPECT_EQ(mode_of(directory.file("NEW.HEX")), 0644u);
    EXPECT_EQ(directory.names(), std::vector<std::string>{"NEW.HEX"});
}

TEST(AtomicFile, ReplacesAnOldFileKeepingItsPermissionsAndFollowsALink) {
    TemporaryDirectory directory;
    directory.write("OLD.HEX", old_text);
    ::chmod(directory.file("OLD.HEX").c_str(), 0640);
    ASSERT_EQ(::symlink("OLD.HEX", directory.file("LINK.HEX").c_str()), 0);

    const Status status = write_text_file(directory.file("LINK.HEX"), new_lines);

    ASSERT_TRUE(status.ok()) << status.error().what;
    EXPECT_EQ(directory.read("OLD.HEX"), new_text);
    EXPECT_EQ(mode_of(directory.file("OLD.HEX")), 0640u);
    struct stat link_status {};
    ::lstat(directory.file("LINK.HEX").c_str(), &link_status);
    EXPECT_TRUE(S_ISLNK(link_status.st_mode));
    EXPECT_EQ(directory.names(), (std::vector<std::string>{"LINK.HEX", "OLD.HEX"}));
}

TEST(AtomicFile, AWriteThatFailsPartWayLeavesTheOldFileAndNoLeftovers) {
    // Nothing written, a partial line, and all but the last byte.
    for (std::size_t budget : {std::size_t{0}, std::size_t{5}, new_text.size() - 1}) {
        SCOPED_TRACE(budget);
        TemporaryDirectory directory;
        directory.write("OLD.HEX", old_text);

        Status status = Done{};
        {
            InjectedWriteFailure disk_full(budget);
            status = write_text_file(directory.file("OLD.HEX"), new_lines);
        }

        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().code, ENOSPC);
        EXPECT_NE(status.error().what.find("OLD.HEX"), std::string::npos) << status.error().what;
        EXPECT_EQ(directory.read("OLD.HEX"), old_text);
        EXPECT_EQ(directory.names(), std::vector<std::string>{"OLD.HEX"});
    }
}

TEST(AtomicFile, TargetsThatCannotBeWrittenAreReportedAndLeftAlone) {
    TemporaryDirectory directory;
    std::filesystem::create_directory(directory.file("SUB.HEX"));

    const Status into_directory = write_text_file(directory.file("SUB.HEX"), new_lines);
    const Status missing_folder = write_text_file(directory.file("GONE/NEW.HEX"), new_lines);
    const Status no_name = write_text_file("", new_lines);

    EXPECT_FALSE(into_directory.ok());
    EXPECT_TRUE(std::filesystem::is_directory(directory.file("SUB.HEX")));
    EXPECT_FALSE(missing_folder.ok());
    EXPECT_EQ(missing_folder.error().code, ENOENT);
    EXPECT_FALSE(no_name.ok());
    EXPECT_EQ(directory.names(), std::vector<std::string>{"SUB.HEX"});
}

} // namespace
