#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/controller.h"
#include "operations/production_log.h"
#include "platform/line_log.h"

/// Where the production log goes: the path of --production-log, else the environment's
/// MORVEX_PRODUCTION_LOG; empty for no log.
std::string production_log_path(const std::optional<std::string>& option,
                                char* (*getenv_function)(const char*));

/// The production log of one run, attached to the controller while both live; with an
/// empty path there is none and the controller is left alone.
class ProductionLogSetup {
  public:
    ProductionLogSetup(Controller& ctl, const std::string& path);

  private:
    std::unique_ptr<FileLineLog> file_;
    std::unique_ptr<ProductionLog> log_;
};
