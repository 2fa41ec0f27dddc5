#include "shell/production_log_setup.h"

#include <gtest/gtest.h>

namespace {

char* no_variable(const char*) {
    return nullptr;
}
char* variable_set(const char* name) {
    // Static because the caller reads the returned pointer after this function has ended.
    static char path[] = "/var/log/passes.csv";
    return std::string_view(name) == "MORVEX_PRODUCTION_LOG" ? path : nullptr;
}

TEST(ProductionLogSetup, TheOptionComesBeforeTheEnvironment) {
    EXPECT_EQ(production_log_path(std::nullopt, no_variable), "");
    EXPECT_EQ(production_log_path(std::nullopt, variable_set), "/var/log/passes.csv");
    EXPECT_EQ(production_log_path(std::string("a.csv"), variable_set), "a.csv");
}

} // namespace
