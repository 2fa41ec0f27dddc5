/*
 * Prints production figures from the serial number store. parse_report_options turns the words
 * into a ReportOptions, leaving any mistake as text in its error field. run_report_command answers
 * help first, then the mistake, and only then opens the database, fetches the rows and formats
 * them as a table or JSON. The environment's database comes in as a parameter, so nothing here
 * reads the environment itself.
 */
#include "batch/report_command.h"

#include <optional>

#include "core/production_report.h"
#include "core/serial_store.h"

namespace {

struct ReportOptions {
    std::string database;
    std::string since;
    bool json = false;
    bool help = false;
    // Empty while nothing is wrong; parsing stops at the first mistake, so it holds one sentence.
    std::string error;
};

ReportOptions parse_report_options(const std::vector<std::string>& words,
                                   const std::string& database_from_environment) {
    ReportOptions options;
    options.database = database_from_environment;
    // Stopping at a mistake makes order matter: "--help --x" has help set already and gives the
    // usage with status 0, while "--x --help" is a usage error.
    for (std::size_t index = 1; index < words.size() && options.error.empty(); ++index) {
        const std::string& word = words[index];
        // Only the first = splits, so "--production-db=a=b" gives the value a=b. Without one,
        // equals is npos and substr keeps the whole word.
        const std::size_t equals = word.find('=');
        const std::string name = word.rfind("--", 0) == 0 ? word.substr(0, equals) : word;
        std::optional<std::string> value;
        if (equals != std::string::npos && word.rfind("--", 0) == 0) {
            value = word.substr(equals + 1);
        }
        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--json" && !value) {
            // The switch takes no value: "--json=1" falls through to the unknown option error.
            options.json = true;
        } else if (name == "--production-db" || name == "--since") {
            if (!value && index + 1 < words.size()) {
                // Moves index on too, so the loop does not read the value as an option.
                value = words[++index];
            }
            if (!value) {
                options.error = name + " needs a value";
            } else {
                (name == "--since" ? options.since : options.database) = *value;
            }
        } else {
            options.error = "unknown option " + name;
        }
    }
    // Checked after the loop, since an option may supply what the environment left empty. Help
    // needs no database.
    if (options.error.empty() && !options.help && options.database.empty()) {
        options.error = "morvex report needs --production-db DB (or MORVEX_PRODUCTION_DB)";
    }
    return options;
}

} // namespace

bool is_report_command(const std::vector<std::string>& words) {
    return !words.empty() && words.front() == "report";
}

std::string report_usage_text() {
    return "usage: morvex report --production-db DB [--since DATE] [--json]\n"
           "\n"
           "  --production-db PATH|postgresql://...\n"
           "                           the production database (else MORVEX_PRODUCTION_DB)\n"
           "  --since DATE             only numbers given at or after DATE (ISO 8601)\n"
           "  --json                   one JSON object a row\n"
           "  -h, --help               this text\n"
           "\n"
           "A row per series, image and station: programmed, failed, aborted, unknown\n"
           "(still reserved: the station stopped mid-pass), the yield, the first and the last\n"
           "number. Exit status: 0 done, 2 usage, 6 the database cannot be opened or read.\n";
}

int run_report_command(const std::vector<std::string>& words,
                       const std::string& database_from_environment, const BatchSinks& sinks) {
    const ReportOptions options = parse_report_options(words, database_from_environment);
    if (options.help) {
        const std::string usage = report_usage_text();
        // Leaves off the final newline, as is done for the report below. The view points into
        // usage, a named local that outlives the call.
        sinks.result(std::string_view(usage).substr(0, usage.size() - 1));
        return ExitStatus::done;
    }
    if (!options.error.empty()) {
        sinks.error(options.error);
        sinks.error(report_usage_text());
        return ExitStatus::usage;
    }
    auto store = open_serial_store(options.database);
    if (!store) {
        sinks.error(store.error().what);
        return ExitStatus::store_failed;
    }
    const auto rows = store.value()->report(options.since);
    if (!rows) {
        sinks.error(rows.error().what);
        return ExitStatus::store_failed;
    }
    std::string text = options.json ? report_json_lines(rows.value()) : report_table(rows.value());
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    // A report without text sends nothing to the sink and still counts as done.
    if (!text.empty()) {
        sinks.result(text);
    }
    return ExitStatus::done;
}
