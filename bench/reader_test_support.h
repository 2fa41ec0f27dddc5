#pragma once

// What the record and file readers' tests share: record builders, the row-23 picture, and a
// fixture with a scratch directory and a fresh bench per case.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "buffers/code_buffer.h"
#include "buffers/file_load_result.h"
#include "buffers/hex_codec.h"

namespace reader_test {

/// A record (a data record unless another type is given) at the address with the data's
/// hex pairs and a sound checksum.
inline std::string record(int address, const std::string& data, int type = 0) {
    const int count = static_cast<int>(data.size() / 2);
    int sum = count + (address >> 8) + (address & 0xFF) + type;
    ControllerState scratch;
    for (std::size_t i = 0; i < data.size(); i += 2) {
        sum += hex_value(scratch, data.substr(i, 2));
    }
    return ":" + hex_text(count, 2) + hex_text(address, 4) + hex_text(type, 2) + data +
           hex_text(-sum, 2);
}

inline std::string repeat(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

/// Lines joined with CR LF, as DOS tools write them.
inline std::string dos_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

inline const std::string end_line(END_RECORD);

/// The texts of a load's row-23 messages, in the order the screen shows them.
inline std::vector<std::string> notice_texts(const FileLoadResult& result) {
    std::vector<std::string> texts;
    for (const FileLoadNotice& notice : result.notices) {
        texts.push_back(notice.text);
    }
    return texts;
}

/// Row 23 as it reads while a message is up: the text at its column, the rest blank.
inline std::string message_row(int column, const std::string& text) {
    std::string row(80, ' ');
    row.replace(static_cast<std::size_t>(column - 1), text.size(), text);
    return row;
}

/// A scratch directory that lives as long as the test, and a bench whose row 23 is noted
/// in `seen` (each state once, blank rows left out) whenever the controller waits.
class ReaderFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/morvex-reader-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    /// A fresh controller for the next case.
    void reset() {
        bench_ = std::make_unique<Bench>();
        seen.clear();
    }
    Bench& bench() { return *bench_; }

    /// Notes row 23 each time the controller waits, and answers no key.
    void note_message_rows() {
        bench().keys_when(
            [this] {
                const std::string row = bench().text(1, 23, 80);
                if (row != std::string(80, ' ') && (seen.empty() || seen.back() != row)) {
                    seen.push_back(row);
                }
                return false;
            },
            "x");
    }

    std::unique_ptr<Bench> bench_ = std::make_unique<Bench>();
    std::string directory;
    std::vector<std::string> seen;
};

} // namespace reader_test
