// Under the sanitizer build the programs that the end-to-end tests start are instrumented
// too, but a report of theirs would go to a pseudo-terminal that nobody reads, or to a
// child's standard error, and a test that ends its child with a signal never looks at its
// exit status. So every child writes its reports into a directory of this test process,
// and a report found there at the end fails the run. In an uninstrumented build the
// directory stays empty.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class SanitizerReports : public ::testing::Environment {
  public:
    void SetUp() override {
        std::string pattern = "/tmp/morvex-sanitizer-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        // The controller restores the terminal on a fatal signal and raises it again, and
        // the tests expect the death by that signal: the sanitizers' own handlers of those
        // signals would turn it into a report and an exit. Memory and undefined-behaviour
        // checks do not depend on them.
        const std::string common = "halt_on_error=1:exitcode=86:handle_segv=0:handle_sigbus=0:"
                                   "handle_sigfpe=0:handle_abort=0:log_path=" +
                                   directory_ + "/report";
        add_options("ASAN_OPTIONS", common + ":detect_leaks=1");
        add_options("UBSAN_OPTIONS", common + ":print_stacktrace=1");
    }

    void TearDown() override {
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(directory_, error)) {
            std::ifstream file(entry.path());
            std::ostringstream text;
            text << file.rdbuf();
            ADD_FAILURE() << "sanitizer report from a child process (" << entry.path().filename()
                          << "):\n"
                          << text.str();
        }
        fs::remove_all(directory_, error);
    }

  private:
    // The children inherit the environment. Options already given are kept; these come
    // after them, and the later of two settings of one option wins.
    static void add_options(const char* name, const std::string& options) {
        const char* given = ::getenv(name);
        const std::string value =
            given != nullptr && *given != '\0' ? std::string(given) + ":" + options : options;
        ::setenv(name, value.c_str(), 1);
    }

    std::string directory_;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new SanitizerReports);

} // namespace
