/*
 * Exercises the save routines on real files in a fresh temporary directory per case, checking the
 * returned status, the bytes left under the target name, and the directory's list of names, which
 * would betray a leftover temporary file. Inode numbers tell a replacement by rename from a write
 * in place. Refused permissions, a full disk and a signal in mid-write are brought about through a
 * substituted FileOperations, while opening, renaming and unlinking stay real. The last test
 * forks, because the process doing the save has to die.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/scripted_file_operations.h"
#include "platform/temporary_directory.h"
#include "platform/terminal_console.h"

namespace {

// The empty first line must still give a bare CR LF. The lines come to 2 + 9 + 13 = 24 bytes once
// each has its ending, which is what new_text spells out.
const std::vector<std::string> new_lines = {"", "  title", ":00000001FF"};
const std::string new_text = "\r\n  title\r\n:00000001FF\r\n";
const std::string old_text = "the file the user already had\r\n";

// When stat fails the result stays zeroed, so a missing file reads as inode 0 and mode 0 and
// raises no failure here.
struct stat status_of(const std::string& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status;
}

// The mask drops the file type bits: a regular file's 0100644 becomes 0644.
mode_t mode_of(const std::string& path) {
    return status_of(path).st_mode & 07777;
}

TEST(AtomicFile, WritesLinesWithCrLfAsANewFileThatTheUmaskGoverns) {
    TemporaryDirectory directory;
    // The umask belongs to the whole process, so it is put back before the first ASSERT, which
    // could return early. With 022 set, the requested 0666 becomes 0644.
    const mode_t umask_now = ::umask(022);

    const Status status = write_text_file(directory.file("NEW.HEX"), new_lines);

    ::umask(umask_now);
    ASSERT_TRUE(status.ok()) << status.error().what;
    EXPECT_EQ(directory.read("NEW.HEX"), new_text);
    EXPECT_EQ(mode_of(directory.file("NEW.HEX")), 0644u);
    EXPECT_EQ(directory.names(), std::vector<std::string>{"NEW.HEX"});
}

TEST(AtomicFile, ReplacesAnOldFileKeepingItsPermissionsAndOwnerAndFollowsALink) {
    TemporaryDirectory directory;
    directory.write("OLD.HEX", old_text);
    ::chmod(directory.file("OLD.HEX").c_str(), 0640);
    // Only root may hand a file to another owner; others keep their own.
    const bool root = ::geteuid() == 0;
    if (root) {
        // These ids differ from those a file created by root would normally get, so the save has
        // to hand the replacement over with fchown for the checks below to hold.
        ASSERT_EQ(::chown(directory.file("OLD.HEX").c_str(), 4321, 4322), 0);
    }
    // Taken before the save: the temporary file exists beside the old one, so it must have another
    // inode, and the rename brings that inode under the old name.
    const ino_t old_inode = status_of(directory.file("OLD.HEX")).st_ino;
    // The link is relative, so it resolves within its own folder, whatever the working directory
    // of the test is.
    ASSERT_EQ(::symlink("OLD.HEX", directory.file("LINK.HEX").c_str()), 0);

    const Status status = write_text_file(directory.file("LINK.HEX"), new_lines);

    ASSERT_TRUE(status.ok()) << status.error().what;
    EXPECT_EQ(directory.read("OLD.HEX"), new_text);
    EXPECT_NE(status_of(directory.file("OLD.HEX")).st_ino, old_inode) << "replaced, not rewritten";
    EXPECT_EQ(mode_of(directory.file("OLD.HEX")), 0640u);
    if (root) {
        EXPECT_EQ(status_of(directory.file("OLD.HEX")).st_uid, 4321u);
        EXPECT_EQ(status_of(directory.file("OLD.HEX")).st_gid, 4322u);
    }
    // stat would follow the link and report the regular file; lstat shows whether the link itself
    // survived the rename.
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
        ScriptedFileOperations disk_full;
        // Of the 24 bytes, a budget of 5 ends inside the title line, and 23 lacks only the final
        // line feed.
        disk_full.budget = budget;

        const Status status = write_text_file(directory.file("OLD.HEX"), new_lines, disk_full);

        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().code, ENOSPC);
        // The message has to name the file the user asked for, so that the error can be understood
        // without knowing of the temporary file.
        EXPECT_NE(status.error().what.find("OLD.HEX"), std::string::npos) << status.error().what;
        EXPECT_EQ(directory.read("OLD.HEX"), old_text);
        EXPECT_EQ(directory.names(), std::vector<std::string>{"OLD.HEX"});
    }
}

TEST(AtomicFile, PermissionsAreHonouredAsAPlainWriteWouldHonourThem) {
    // file_refused and folder_refused choose which may_write questions get a no; written and
    // same_inode are the expected outcome.
    struct Case {
        const char* name;
        bool file_exists;
        bool file_refused;
        bool folder_refused;
        bool written;
        bool same_inode; // written in place
    };
    // A refused file stops in check_allowed, before the folder's permission matters, so the first
    // two rows end alike. In the third, the refused folder rules out a temporary file and the
    // existing file is rewritten through its own inode. The fourth has no file to fall back on,
    // and its same_inode is not looked at.
    const Case cases[] = {
        {"a file the user may not write", true, true, false, false, true},
        {"the same in a read-only folder", true, true, true, false, true},
        {"a writable file in a read-only folder", true, false, true, true, true},
        {"a new file in a read-only folder", false, false, true, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TemporaryDirectory directory;
        if (test.file_exists) {
            directory.write("OLD.HEX", old_text);
            ::chmod(directory.file("OLD.HEX").c_str(), 0604);
        }
        const ino_t old_inode = status_of(directory.file("OLD.HEX")).st_ino;
        ScriptedFileOperations operations;
        if (test.file_refused) {
            operations.refused.insert(directory.file("OLD.HEX"));
        }
        if (test.folder_refused) {
            // This must be the same spelling that directory_of derives from the target, since the
            // save asks about the folder by that string.
            operations.refused.insert(directory.path());
        }

        const Status status = write_text_file(directory.file("OLD.HEX"), new_lines, operations);

        EXPECT_EQ(status.ok(), test.written);
        if (!test.written) {
            EXPECT_EQ(status.error().code, EACCES);
        }
        const std::string expected = test.written ? new_text : old_text;
        EXPECT_EQ(directory.read("OLD.HEX"), test.file_exists ? expected : "");
        EXPECT_EQ(directory.names(), test.file_exists ? std::vector<std::string>{"OLD.HEX"}
                                                      : std::vector<std::string>{});
        if (test.file_exists) {
            EXPECT_EQ(status_of(directory.file("OLD.HEX")).st_ino == old_inode, test.same_inode);
            // The mode must survive both outcomes: a refused file is not touched, and truncating
            // in place does not alter permission bits.
            EXPECT_EQ(mode_of(directory.file("OLD.HEX")), 0604u);
        }
    }
}

TEST(AtomicFile, TargetsThatCannotBeWrittenAreReportedAndLeftAlone) {
    TemporaryDirectory directory;
    std::filesystem::create_directory(directory.file("SUB.HEX"));
    // A FIFO with no reader could block a plain open for writing; the save looks at the type with
    // stat first and refuses it before opening.
    ASSERT_EQ(::mkfifo(directory.file("PIPE.HEX").c_str(), 0666), 0);

    const Status into_directory = write_text_file(directory.file("SUB.HEX"), new_lines);
    const Status into_fifo = write_text_file(directory.file("PIPE.HEX"), new_lines);
    // Both the target and its folder give ENOENT; the folder's own stat turns that into the
    // reported error, where a missing file in an existing folder would be allowed.
    const Status missing_folder = write_text_file(directory.file("GONE/NEW.HEX"), new_lines);
    const Status no_name = write_text_file("", new_lines);

    EXPECT_FALSE(into_directory.ok());
    EXPECT_TRUE(std::filesystem::is_directory(directory.file("SUB.HEX")));
    EXPECT_FALSE(into_fifo.ok());
    EXPECT_FALSE(missing_folder.ok());
    EXPECT_EQ(missing_folder.error().code, ENOENT);
    EXPECT_FALSE(no_name.ok());
    EXPECT_EQ(directory.names(), (std::vector<std::string>{"PIPE.HEX", "SUB.HEX"}));
}

TEST(AtomicFile, ASignalDuringTheWriteRemovesTheTemporaryFile) {
    TemporaryDirectory directory;
    directory.write("OLD.HEX", old_text);
    ScriptedFileOperations operations;
    std::vector<std::string> names_while_writing;
    // By the time of the write the temporary file has been created and marked active, so the
    // handler's function finds a path to unlink. The descriptor stays usable, and the save only
    // notices at the rename.
    operations.during_write = [&] {
        names_while_writing = directory.names();
        remove_temporary_file_after_signal(); // what the terminating-signal handler does
    };

    const Status status = write_text_file(directory.file("OLD.HEX"), new_lines, operations);

    // The first attempt uses the suffix 0, and no other file in this fresh directory has taken
    // that name.
    const std::string temporary = "OLD.HEX.tmp" + std::to_string(::getpid()) + "-0";
    EXPECT_EQ(names_while_writing, (std::vector<std::string>{"OLD.HEX", temporary}));
    EXPECT_FALSE(status.ok()) << "the temporary file was gone before the rename";
    EXPECT_EQ(directory.read("OLD.HEX"), old_text);
    EXPECT_EQ(directory.names(), std::vector<std::string>{"OLD.HEX"});
    remove_temporary_file_after_signal(); // no save in progress: nothing to remove
    EXPECT_EQ(directory.names(), std::vector<std::string>{"OLD.HEX"});
}

// The whole path: a terminal console's handler, a real SIGTERM during the write, and a
// process that dies of it, in a child on a pseudo-terminal of its own.
TEST(AtomicFile, AProcessKilledDuringASaveLeavesTheOldFileAlone) {
    struct KilledDuringWrite : FileOperations {
        ssize_t write(int, const char*, std::size_t) override {
            ::raise(SIGTERM); // the first asks for an orderly end, the second ends it now
            ::raise(SIGTERM);
            ::_exit(3); // not reached: the signal ends the process
        }
    };
    // Made before the fork so both processes know the path. The child ends by a signal or _exit,
    // neither of which runs destructors, so the directory is still there for the parent to
    // inspect.
    TemporaryDirectory directory;
    directory.write("OLD.HEX", old_text);
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    // The child must not return into the test runner, so each way out is an _exit with its own
    // code: 2 for no console, 3 for surviving both signals, 4 for a save that returned.
    if (child == 0) {
        auto console = TerminalConsole::open();
        if (!console) {
            ::_exit(2);
        }
        KilledDuringWrite killed;
        static_cast<void>(write_text_file(directory.file("OLD.HEX"), new_lines, killed));
        ::_exit(4);
    }
    // The child's terminal output is read so that it never blocks on a full terminal.
    char drained[256];
    // The loop ends on 0 or on an error, which is how Linux reports that the child's side of the
    // terminal has closed. It comes before waitpid, as a child stuck on output would never exit.
    while (::read(terminal, drained, sizeof drained) > 0) {
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(terminal);

    // A normal exit fails here, and the printed status tells which of the child's _exit calls was
    // reached.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(directory.read("OLD.HEX"), old_text);
    // The temporary name would carry the child's process id; its absence shows that the signal
    // handling removed it before the process died.
    EXPECT_EQ(directory.names(), std::vector<std::string>{"OLD.HEX"});
}

} // namespace
