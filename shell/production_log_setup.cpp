#include "shell/production_log_setup.h"

std::string production_log_path(const std::optional<std::string>& option,
                                char* (*getenv_function)(const char*)) {
    if (option) {
        return *option;
    }
    const char* variable = getenv_function("MORVEX_PRODUCTION_LOG");
    return variable != nullptr ? std::string(variable) : std::string();
}

ProductionLogSetup::ProductionLogSetup(Controller& ctl, const std::string& path) {
    if (path.empty()) {
        return;
    }
    file_ = std::make_unique<FileLineLog>(path);
    log_ = std::make_unique<ProductionLog>(*file_);
    attach_production_log(ctl, *log_);
}
