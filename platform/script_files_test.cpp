/*
 * Checks the held files and the output functions against real files, a FIFO and pipes. Held input
 * is read back through TextFileReader under the name from path(), so the tests cover the way from
 * descriptor to DOS-style reader as well as the opening itself. The pipe tests run in one thread:
 * the few bytes written fit in the pipe's buffer, and the write end is closed before copy_of
 * reads, since it waits for the end of the stream.
 */
#include "platform/script_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/file_names.h"
#include "platform/temporary_directory.h"

namespace {

// What the DOS-style reader finds under the held file's name, line by line.
std::string read_through(const HeldFile& held) {
    auto reader = TextFileReader::open(held.path());
    if (!reader) {
        return "unreadable: " + reader.error().what;
    }
    std::string text;
    std::string line;
    while (reader.value().read_line(line).value()) {
        // The bar closes each line, so an empty line or a missing one shows in the comparison.
        text += line + "|";
    }
    return text;
}

TEST(ScriptFiles, ANameIsTakenAsWrittenWithoutCaseFoldingOrBackslashSeparators) {
    TemporaryDirectory folder;
    std::filesystem::create_directory(folder.file("lab"));
    folder.write("lab/fw.hex", "in the folder\n");
    // On POSIX this is a single file name beside the folder "lab", so the two files can exist
    // together and their contents tell which one was opened.
    folder.write("lab\\fw.hex", "one name with a backslash\n");
    folder.write("PROG.HEX", "upper case\n");

    const auto backslashed = HeldFile::open_as_written(folder.file("lab\\fw.hex"));
    ASSERT_TRUE(backslashed.ok()) << backslashed.error().what;
    EXPECT_EQ(read_through(backslashed.value()), "one name with a backslash|");
    const auto slashed = HeldFile::open_as_written(folder.file("lab/fw.hex"));
    ASSERT_TRUE(slashed.ok());
    EXPECT_EQ(read_through(slashed.value()), "in the folder|");

    const auto other_case = HeldFile::open_as_written(folder.file("prog.hex"));
    ASSERT_FALSE(other_case.ok());
    EXPECT_EQ(other_case.error().what, folder.file("prog.hex") + ": No such file or directory");
}

TEST(ScriptFiles, OnlyARegularFileIsHeldAndNothingBlocks) {
    TemporaryDirectory folder;
    ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0600), 0);
    // The folder opens read-only without error and the FIFO has no writer, so both get past open
    // and are turned away by the file type.
    for (const std::string& name : {folder.path(), folder.file("fifo")}) {
        const auto held = HeldFile::open_as_written(name);
        ASSERT_FALSE(held.ok()) << name;
        EXPECT_EQ(held.error().what, name + ": not a regular file");
    }
    EXPECT_FALSE(HeldFile::open_as_written("").ok());
}

TEST(ScriptFiles, AStreamIsCopiedWholeAndReadAsAFile) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string text = ":00000001FF\r\n:02000000AABB99\n";
    ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(ends[1]);
    const auto held = HeldFile::copy_of(ends[0], "standard input", 1024);
    ::close(ends[0]);
    ASSERT_TRUE(held.ok()) << held.error().what;
    EXPECT_EQ(read_through(held.value()), ":00000001FF|:02000000AABB99|");
    // Opening the /proc name again starts at offset 0, so a second reader sees the whole copy.
    EXPECT_EQ(read_through(held.value()), ":00000001FF|:02000000AABB99|") << "read again";

    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(ends[1]);
    // The limit is 28 bytes for a text of 29, the smallest excess that must fail.
    const auto too_large = HeldFile::copy_of(ends[0], "standard input", text.size() - 1);
    ::close(ends[0]);
    ASSERT_FALSE(too_large.ok());
    EXPECT_EQ(too_large.error().what, "standard input: too large");
}

TEST(ScriptFiles, LinesGoOutWithCrLfAndNewNamesKeepTheirBackslashes) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // An empty line still goes out as a bare CR LF.
    ASSERT_TRUE(write_text_lines(ends[1], {"", ":00000001FF"}, "standard output").ok());
    ::close(ends[1]);
    char buffer[64];
    const ssize_t count = ::read(ends[0], buffer, sizeof buffer);
    ::close(ends[0]);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(count)), "\r\n:00000001FF\r\n");

    const auto absolute = absolute_path_as_written("out\\COPY.hex");
    ASSERT_TRUE(absolute.ok());
    EXPECT_EQ(absolute.value(), std::filesystem::current_path().string() + "/out\\COPY.hex");
}

} // namespace
