/*
 * Runs name resolution, file search and the readers against real files in temporary directories,
 * and the wildcard matcher on plain strings. The tests create names that differ only in case as
 * well as FIFOs, so they need a POSIX file system that tells case apart. Most names are asked for
 * in another case than they were written in, and the result is compared with the spelling on disk.
 */
#include "platform/file_names.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/temporary_directory.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a new, empty directory under root and removes it afterwards, so that entries
// from one test cannot match in another.
class FileNames : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name into this array, so it cannot be a pointer to a literal.
        char pattern[] = "/tmp/morvex-names-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override {
        // With an error code, a failed removal does not throw out of the clean-up.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    std::string path(const std::string& relative) const { return root + "/" + relative; }

    // Replaces a file that already exists. The unnamed stream closes at the end of its statement,
    // so the content is written out before a reader opens the file.
    void write(const std::string& relative, const std::string& content) const {
        fs::create_directories(fs::path(path(relative)).parent_path());
        std::ofstream(path(relative), std::ios::binary) << content;
    }

    // A failed read ends the loop as the end of the text does, so a broken reader fails the test
    // and does not keep it running.
    std::vector<std::string> lines_of(const std::string& relative) const {
        auto reader = TextFileReader::open(path(relative));
        EXPECT_TRUE(reader.ok());
        std::vector<std::string> lines;
        if (!reader) {
            return lines;
        }
        std::string line;
        while (true) {
            auto more = reader.value().read_line(line);
            EXPECT_TRUE(more.ok());
            if (!more || !more.value()) {
                return lines;
            }
            lines.push_back(line);
        }
    }

    std::string root;
};

TEST_F(FileNames, ResolvesEachComponentIgnoringCaseWithTheExactSpellingWinning) {
    write("Lab/Fw/prog.hex", "a");
    write("Lab/Fw/PROG.HEX", "b");
    write("Lab/Fw/Other.Hex", "c");

    struct Case {
        const char* name;
        const char* resolved;
    };
    // The first two have an exact entry, and each must give itself; Other.Hex is found by ignoring
    // case. Dots stay in the result, while the doubled slash disappears.
    const Case cases[] = {
        {"LAB/FW/PROG.HEX", "Lab/Fw/PROG.HEX"},
        {"lab/fw/prog.hex", "Lab/Fw/prog.hex"},
        {"LAB\\FW\\OTHER.HEX", "Lab/Fw/Other.Hex"},
        {"lab//fw/./OTHER.hex", "Lab/Fw/./Other.Hex"},
        {"LAB/FW/../FW/OTHER.HEX", "Lab/Fw/../Fw/Other.Hex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto resolved = resolve_existing(path(c.name));
        ASSERT_TRUE(resolved.ok()) << resolved.error().what;
        EXPECT_EQ(resolved.value(), path(c.resolved));
    }
}

// NEW.HEX keeps its own spelling below the real Lab, but NODIR is not the last component and so
// fails even for creation.
TEST_F(FileNames, ANameThatMatchesNothingFailsButMayBeCreated) {
    write("Lab/x.hex", "");
    const auto missing = resolve_existing(path("LAB/NEW.HEX"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_NE(missing.error().what.find("NEW.HEX"), std::string::npos);

    const auto created = resolve_for_creation(path("LAB/NEW.HEX"));
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(created.value(), path("Lab/NEW.HEX"));
    EXPECT_FALSE(resolve_for_creation(path("NODIR/NEW.HEX")).ok());
    EXPECT_FALSE(resolve_existing("").ok());
}

TEST_F(FileNames, AbsolutePathOfARelativeNameStartsAtTheWorkingDirectory) {
    write("Lab/prog.hex", "");
    const auto before = fs::current_path();
    fs::current_path(root);
    const auto absolute = absolute_path("LAB/../LAB/PROG.HEX");
    // The working directory belongs to the whole process, so it is put back before an assertion
    // can leave the test early.
    fs::current_path(before);
    ASSERT_TRUE(absolute.ok());
    // Resolving gives Lab/../Lab/prog.hex, which normalising shortens to Lab/prog.hex.
    EXPECT_EQ(absolute.value(), fs::path(root).lexically_normal().string() + "/Lab/prog.hex");
}

TEST_F(FileNames, OnlyRegularFilesOpenSoNothingBlocks) {
    write("dir/inside.hex", "");
    // No one opens this FIFO for writing, so a blocking open would hang the test.
    ASSERT_EQ(::mkfifo(path("pipe.hex").c_str(), 0600), 0);
    write("real.hex", ":00000001FF\n");

    EXPECT_TRUE(check_readable_file(path("REAL.HEX")).ok());
    for (const char* name : {"DIR", "PIPE.HEX", "MISSING.HEX"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(check_readable_file(path(name)).ok());
        EXPECT_FALSE(TextFileReader::open(path(name)).ok());
    }
    EXPECT_FALSE(TextFileReader::open("/dev/null").ok());
}

TEST_F(FileNames, FindFilesMatchesIgnoringCaseAndListsInNameOrder) {
    for (const char* name : {"b.hex", "A.HEX", "c.Hex", "notes.txt", "a.hex.bak", "HEX"}) {
        write(std::string("Work/") + name, "");
    }
    fs::create_directories(path("Work/dir.hex"));

    // The pattern needs the dot and the ending, which rules out HEX, a.hex.bak and notes.txt; the
    // directory dir.hex is listed like a file.
    const auto found = find_files(path("WORK/*.HEX"));
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found.value(), (std::vector<std::string>{"A.HEX", "b.hex", "c.Hex", "dir.hex"}));
    EXPECT_FALSE(find_files(path("NOWHERE/*.HEX")).ok());
}

TEST(WildcardMatch, MatchesStarAndQuestionMarkIgnoringCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // A star may stand for nothing, as with .hex, but the pattern must use up the whole name: *A*B
    // fails because xx follows the last b. The names that start with a star check that the
    // pattern's star is still taken as a wildcard.
    const Case cases[] = {
        {"*.HEX", "prog.hex", true},   {"*.HEX", ".hex", true},
        {"*.HEX", "prog.hexx", false}, {"*.ENC", "prog.hex", false},
        {"P?OG.*", "prog.x", true},    {"*A*B*", "xxaxxbxx", true},
        {"*A*B", "xxaxxbxx", false},   {"", "", true},
        {"*.HEX", "*a.hex", true},     {"*", "*x", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
    }
}

TEST_F(FileNames, LinesEndAtLfOrCrLfAndTheFileAtItsEndOfFileMark) {
    struct Case {
        const char* label;
        std::string content;
        std::vector<std::string> lines;
    };
    // The last case gives its length, since a plain literal would end at the zero byte; its CR
    // stands before 0x80 and not before the LF, so it is kept. A hex escape runs on over following
    // hex digits, so the character after \x1A must not be one.
    const Case cases[] = {
        {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
        {"LF, last line unended", "one\ntwo", {"one", "two"}},
        {"empty lines", "\n\r\n", {"", ""}},
        {"mark after a line end", "one\r\n\x1A:00000001FF\r\n", {"one"}},
        {"mark inside a line", "one\r\ntw\x1Ao\r\n", {"one", "tw"}},
        {"empty file", "", {}},
        {"bytes kept as they are",
         std::string("a\0b\r\x80", 5) + "\n",
         {std::string("a\0b\r\x80", 5)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        write("lines.txt", c.content);
        EXPECT_EQ(lines_of("lines.txt"), c.lines);
    }
}

TEST_F(FileNames, ALongLineIsCutTo255AndItsRestSkipped) {
    const std::string kept(255, 'x');
    // The y run is longer than the 64 KiB buffer, so skipping must carry on across fills. After
    // 254 z the CR is character 255, first kept and then dropped; after 255 x it is character 256
    // and is skipped as excess.
    write("long.txt", kept + std::string(200000, 'y') + "\r\nnext\r\n" + std::string(254, 'z') +
                          "\r\n" + kept + "\r\n");
    EXPECT_EQ(lines_of("long.txt"),
              (std::vector<std::string>{kept, "next", std::string(254, 'z'), kept}));
}

TEST_F(FileNames, AHugeFileWithoutLineEndsGivesOneCutLine) {
    // Larger than the reader's buffer many times over, to show the line stays bounded.
    write("huge.bin", std::string(8 * 1024 * 1024, '\x07'));
    // 8 MiB takes 128 full buffers, and the one line ends at the physical end of the file.
    EXPECT_EQ(lines_of("huge.bin"), (std::vector<std::string>{std::string(255, '\x07')}));
}

TEST(FileHead, ReadsTheHeadOfARegularFileWhateverItsCase) {
    TemporaryDirectory directory;
    // 301 bytes: more than the head of 265, so the b must not appear, and less than the largest
    // size of 1000.
    directory.write("morvex2.cfg", std::string(300, 'a') + "b");
    directory.write("SHORT.CFG", "abc");
    directory.write("BIG.CFG", std::string(1001, 'x'));
    std::filesystem::create_directory(directory.file("DIR.CFG"));
    ASSERT_EQ(::mkfifo(directory.file("PIPE.CFG").c_str(), 0666), 0);
    const WorkingDirectory inside(directory.path());

    const auto head = read_file_head("MORVEX2.CFG", 265, 1000);
    ASSERT_TRUE(head.ok()) << head.error().what;
    EXPECT_EQ(head.value(), std::string(265, 'a'));
    const auto short_file = read_file_head("short.cfg", 265, 1000);
    ASSERT_TRUE(short_file.ok());
    EXPECT_EQ(short_file.value(), "abc");
    // One byte too large, a directory, a FIFO and a missing name, in that order.
    for (const char* refused : {"BIG.CFG", "DIR.CFG", "PIPE.CFG", "NONE.CFG"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(read_file_head(refused, 265, 1000).ok());
    }
}

} // namespace
