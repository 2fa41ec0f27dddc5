#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_controller.h"
#include "shell/configuration.h"

namespace {

/// The run's own working directory under /tmp, where the controller looks for its file;
/// removed when the run ends.
void enter_scratch_directory() {
    static const bool entered = [] {
        char pattern[] = "/tmp/morvex-fuzz-config-XXXXXX";
        if (::mkdtemp(pattern) == nullptr || ::chdir(pattern) != 0) {
            std::abort();
        }
        static const std::string directory = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(directory, ignored);
        });
        return true;
    }();
    static_cast<void>(entered);
}

void write_file(const std::uint8_t* data, std::size_t size) {
    std::ofstream file("morvex2.cfg", std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!file) {
        std::abort();
    }
}

bool in_range(const Configuration& config) {
    return config.startup_port >= 0 && config.startup_port <= 2 && config.startup_device >= 0 &&
           config.startup_device <= 5 && config.exit_setting >= 0 && config.exit_setting <= 12 &&
           config.startup_hex_file.size() <= 255;
}

int int16_at(const std::uint8_t* data, std::size_t offset) {
    return static_cast<std::int16_t>(data[offset] | data[offset + 1] << 8);
}

// Worked out from the bytes themselves: a whole first record with every value in range.
bool holds_a_valid_record(const std::uint8_t* data, std::size_t size) {
    if (size < 265) {
        return false;
    }
    const int port = int16_at(data, 0);
    const int device = int16_at(data, 2);
    const int exit_setting = int16_at(data, 4);
    return port >= 0 && port <= 2 && device >= 0 && device <= 5 && exit_setting >= 0 &&
           exit_setting <= 12 && data[262] <= 1 && data[263] <= 1 && data[264] <= 1;
}

/// Loads the file's bytes and holds the result against the bytes themselves; then saves
/// it and reads it back.
void check_file(Controller& ctl, const std::uint8_t* data, std::size_t size) {
    write_file(data, size);
    ctl.state.config.exit_setting = 99; // what the load must replace

    load_configuration(ctl);

    const Configuration loaded = ctl.state.config;
    if (!in_range(loaded)) {
        std::abort();
    }
    if (!holds_a_valid_record(data, size)) {
        if (!(loaded == Configuration{})) {
            std::abort();
        }
    } else {
        // The record taken is the file's first 265 bytes again, but for the bytes after
        // the name, which the file may hold as anything.
        std::string expected(reinterpret_cast<const char*>(data), configuration_record_size);
        const std::size_t name_end = 7 + loaded.startup_hex_file.size();
        std::fill(expected.begin() + static_cast<std::ptrdiff_t>(name_end), expected.begin() + 262,
                  '\0');
        if (encode_configuration(loaded) != expected) {
            std::abort();
        }
    }

    save_configuration(ctl);
    ctl.state.config = Configuration{};
    load_configuration(ctl);
    if (!(ctl.state.config == loaded)) {
        std::abort();
    }
}

} // namespace

// The input is the whole configuration file, of any length. Random bytes seldom make a
// valid record, so the input is also tried with its values brought into range (and made
// at least one record long), which keeps its name and the bytes around it arbitrary.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    enter_scratch_directory();
    static FuzzController fuzz;
    check_file(fuzz.ctl, data, size);

    std::basic_string<std::uint8_t> valid(data, size);
    valid.resize(std::max(size, configuration_record_size), 0);
    for (const std::size_t high : {1, 3, 5}) {
        valid[high] = 0;
    }
    valid[0] %= 3;
    valid[2] %= 6;
    valid[4] %= 13;
    for (const std::size_t flag : {262, 263, 264}) {
        valid[flag] &= 1;
    }
    check_file(fuzz.ctl, valid.data(), valid.size());
    return 0;
}
