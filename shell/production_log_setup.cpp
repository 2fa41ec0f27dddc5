/*
 * Picks the production log's path and, unless it is empty, builds the log that attach connects to
 * a controller.
 */
#include "shell/production_log_setup.h"

std::string production_log_path(const std::optional<std::string>& option,
                                char* (*getenv_function)(const char*)) {
    // An option given as an empty string also wins, so it turns the log off even when the variable
    // is set.
    if (option) {
        return *option;
    }
    const char* variable = getenv_function("MORVEX_PRODUCTION_LOG");
    return variable != nullptr ? std::string(variable) : std::string();
}

ProductionLogSetup::ProductionLogSetup(const std::string& path, ProductionLogSources sources) {
    if (path.empty()) {
        return;
    }
    file_ = std::make_unique<FileLineLog>(path);
    log_ = std::make_unique<ProductionLog>(*file_, std::move(sources));
}

Status check_production_log(const std::string& path) {
    return path.empty() ? Status(Done{}) : FileLineLog(path).check(production_log_header);
}

void ProductionLogSetup::attach(Controller& ctl) {
    if (log_) {
        attach_production_log(ctl, *log_);
    }
}
