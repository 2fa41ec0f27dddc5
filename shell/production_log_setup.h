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

/// Refuses a log that lines of this layout cannot go into (its header differs), so that
/// a run can stop before it works on a part; an empty path (no log) and a missing file
/// pass.
Status check_production_log(const std::string& path);

/// The production log of one run; with an empty path there is none, and nothing is
/// attached.
class ProductionLogSetup {
  public:
    ProductionLogSetup(const std::string& path, ProductionLogSources sources);
    /// Logs the controller's passes of the automatic sequence while both live (the full
    /// screen).
    void attach(Controller& ctl);
    /// The log, for a front end that tells it of its passes itself; null for none.
    ProductionLog* log() { return log_.get(); }

  private:
    std::unique_ptr<FileLineLog> file_;
    std::unique_ptr<ProductionLog> log_;
};
