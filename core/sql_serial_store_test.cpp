#include "core/sql_serial_store.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench/postgres_server.h"
#include "platform/postgres_store.h"
#include "platform/sqlite_store.h"
#include "platform/temporary_directory.h"

namespace {

const SeriesSpec lot_a{"LOT-A", 1000, 5, "le16", 0x07F0};
const SerialClaim station_one{"S1", "images/a.hex", "2024-05-02T08:00:00+02:00"};

std::unique_ptr<SerialStore> open_or_fail(const std::string& text) {
    auto store = open_serial_store(text);
    EXPECT_TRUE(store.ok()) << (store.ok() ? "" : store.error().what);
    return store.ok() ? std::move(store.value()) : nullptr;
}

std::int64_t reserve_or_fail(SerialStore& store, const SeriesSpec& series,
                             const SerialClaim& claim = station_one) {
    auto reserved = store.reserve(series, claim);
    EXPECT_TRUE(reserved.ok()) << (reserved.ok() ? "" : reserved.error().what);
    return reserved.ok() ? reserved.value().number : -1;
}

PassRow pass_row(std::int64_t pass, const std::string& program) {
    PassRow row;
    row.time = "2024-05-02T08:00:0" + std::to_string(pass) + "+02:00";
    row.pass = pass;
    row.device = "ZT5B10";
    row.source = "A.HEX";
    row.checksum = "$1234";
    row.blank = "complete";
    row.program = program;
    row.verify = program == "complete" ? "complete" : "skipped";
    row.security = "skipped";
    row.failing_address = program == "fail" ? "$0010" : "";
    row.security_choice = "none";
    row.duration_ms = 4200 + pass;
    row.station = "S1";
    row.port = "/dev/ttyUSB0";
    row.image_path = "images/a.hex";
    row.image_sha256 = "ab12";
    return row;
}

std::string report_text(SerialStore& store, const std::string& since = "") {
    auto rows = store.report(since);
    EXPECT_TRUE(rows.ok()) << (rows.ok() ? "" : rows.error().what);
    std::ostringstream text;
    for (const ReportRow& row : rows.ok() ? rows.value() : std::vector<ReportRow>{}) {
        text << row.series << " " << row.image_path << " " << row.station << " p" << row.programmed
             << " f" << row.failed << " a" << row.aborted << " u" << row.unknown << " "
             << row.first_number << "-" << row.last_number << "\n";
    }
    return text.str();
}

std::string passes_text(SqlDatabase& database) {
    auto rows = database.query("SELECT serial, pass, program, verify, failing_address, "
                               "duration_ms, station, port, image_sha256 FROM passes "
                               "ORDER BY pass",
                               {});
    EXPECT_TRUE(rows.ok()) << (rows.ok() ? "" : rows.error().what);
    std::string text;
    for (const SqlRow& row : rows.ok() ? rows.value() : std::vector<SqlRow>{}) {
        for (const SqlValue& value : row) {
            text += sql_text(value) + ",";
        }
        text += "\n";
    }
    return text;
}

// The behaviour both kinds of store must show, run against each below.

void gives_numbers_in_steps_and_records_each_end(const std::string& where) {
    auto store = open_or_fail(where);
    ASSERT_TRUE(store);
    const std::int64_t first = reserve_or_fail(*store, lot_a);
    const std::int64_t second = reserve_or_fail(*store, lot_a);
    const std::int64_t third = reserve_or_fail(*store, lot_a);
    EXPECT_EQ(std::vector<std::int64_t>({first, second, third}),
              std::vector<std::int64_t>({1000, 1005, 1010}));
    EXPECT_EQ(reserve_or_fail(*store, {"LOT-B", 7, 1, "bcd8", 0x10}), 7);

    ASSERT_TRUE(store->finish({"LOT-A", 1000}, SerialState::programmed, pass_row(1, "complete")));
    ASSERT_TRUE(store->finish({"LOT-A", 1005}, SerialState::failed, pass_row(2, "fail")));
    ASSERT_TRUE(store->finish({"LOT-A", 1010}, SerialState::aborted, pass_row(3, "aborted")));
    ASSERT_TRUE(store->record_pass(pass_row(4, "fail")));
    EXPECT_EQ(reserve_or_fail(*store, lot_a, {"S2", "images/a.hex", "2024-05-03T09:00:00Z"}), 1015);

    const Status again = store->finish({"LOT-A", 1000}, SerialState::failed, pass_row(5, "fail"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().what, store->name() +
                                      ": serial number 1000 of series \"LOT-A\" is not reserved "
                                      "(never given, or finished before)");
    EXPECT_FALSE(store->finish({"LOT-A", 1020}, SerialState::programmed, pass_row(5, "complete")));

    EXPECT_EQ(report_text(*store), "LOT-A images/a.hex S1 p1 f1 a1 u0 1000-1010\n"
                                   "LOT-A images/a.hex S2 p0 f0 a0 u1 1015-1015\n"
                                   "LOT-B images/a.hex S1 p0 f0 a0 u1 7-7\n");
    EXPECT_EQ(report_text(*store, "2024-05-03"), "LOT-A images/a.hex S2 p0 f0 a0 u1 1015-1015\n");

    auto database =
        is_postgres_connection(where) ? open_postgres_database(where) : open_sqlite_database(where);
    ASSERT_TRUE(database.ok());
    EXPECT_EQ(passes_text(*database.value()),
              "1000,1,complete,complete,,4201,S1,/dev/ttyUSB0,ab12,\n"
              "1005,2,fail,skipped,$0010,4202,S1,/dev/ttyUSB0,ab12,\n"
              "1010,3,aborted,skipped,,4203,S1,/dev/ttyUSB0,ab12,\n"
              ",4,fail,skipped,$0010,4204,S1,/dev/ttyUSB0,ab12,\n");
}

void refuses_terms_that_disagree_with_the_stored_series(const std::string& where) {
    auto store = open_or_fail(where);
    ASSERT_TRUE(store);
    EXPECT_EQ(reserve_or_fail(*store, lot_a), 1000);
    struct Case {
        SeriesSpec series;
        const char* terms;
    };
    const Case cases[] = {
        {{"LOT-A", 1000, 5, "le32", 0x07F0}, "format le32 at $07F0, step 5"},
        {{"LOT-A", 1000, 5, "le16", 0x07F2}, "format le16 at $07F2, step 5"},
        {{"LOT-A", 1000, 1, "le16", 0x07F0}, "format le16 at $07F0, step 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.terms);
        auto refused = store->reserve(c.series, station_one);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().what, store->name() +
                                            ": series \"LOT-A\" has format le16 at $07F0, "
                                            "step 5, not " +
                                            c.terms + "; name another series or give the same");
    }
    // A different start is no disagreement: it only ever started the series.
    EXPECT_EQ(reserve_or_fail(*store, {"LOT-A", 1, 5, "le16", 0x07F0}), 1005);
}

void never_gives_a_number_twice_across_processes(const std::string& where,
                                                 const TemporaryDirectory& folder) {
    { // the schema first, so that the children race for numbers, not for the schema
        auto store = open_or_fail(where);
        ASSERT_TRUE(store);
    }
    constexpr int children = 4;
    constexpr int each = 25;
    std::vector<pid_t> pids;
    for (int child = 0; child < children; ++child) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            auto store = open_serial_store(where);
            std::string numbers;
            int status = store.ok() ? 0 : 2;
            for (int i = 0; i < each && status == 0; ++i) {
                auto reserved = store.value()->reserve(
                    lot_a, {"S" + std::to_string(child), "images/a.hex", "2024-05-02T08:00Z"});
                if (reserved.ok()) {
                    numbers += std::to_string(reserved.value().number) + "\n";
                } else {
                    numbers += reserved.error().what + "\n";
                    status = 3;
                }
            }
            folder.write("child" + std::to_string(child), numbers);
            std::_Exit(status);
        }
        pids.push_back(pid);
    }
    std::vector<std::int64_t> numbers;
    for (int child = 0; child < children; ++child) {
        int status = 0;
        ASSERT_EQ(waitpid(pids[static_cast<std::size_t>(child)], &status, 0),
                  pids[static_cast<std::size_t>(child)]);
        const std::string text = folder.read("child" + std::to_string(child));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
        std::istringstream lines(text);
        for (std::int64_t number = 0; lines >> number;) {
            numbers.push_back(number);
        }
    }
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::int64_t> expected(children * each);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        expected[i] = lot_a.start + lot_a.step * static_cast<std::int64_t>(i);
    }
    EXPECT_EQ(numbers, expected);
}

class SqliteStore : public ::testing::Test {
  protected:
    TemporaryDirectory folder;
    std::string path = folder.file("station.db");
};

TEST_F(SqliteStore, GivesNumbersInStepsAndRecordsEachEnd) {
    gives_numbers_in_steps_and_records_each_end(path);
}

TEST_F(SqliteStore, RefusesTermsThatDisagreeWithTheStoredSeries) {
    refuses_terms_that_disagree_with_the_stored_series(path);
}

TEST_F(SqliteStore, FourProcessesGetAHundredNumbersWithoutAGap) {
    never_gives_a_number_twice_across_processes(path, folder);
}

TEST_F(SqliteStore, ANumberLeftReservedIsUnknownAndNeverGivenAgain) {
    {
        auto store = open_or_fail(path);
        ASSERT_TRUE(store);
        EXPECT_EQ(reserve_or_fail(*store, lot_a), 1000);
    } // the station stops before the pass ends
    auto store = open_or_fail(path);
    ASSERT_TRUE(store);
    EXPECT_EQ(report_text(*store), "LOT-A images/a.hex S1 p0 f0 a0 u1 1000-1000\n");
    EXPECT_EQ(reserve_or_fail(*store, lot_a), 1005);
}

TEST_F(SqliteStore, AnOlderSchemaIsBroughtUpToDateKeepingItsNumbers) {
    {
        auto database = open_sqlite_database(path);
        ASSERT_TRUE(database.ok());
        for (const char* statement : {
                 "CREATE TABLE schema_version (version INTEGER NOT NULL)",
                 "INSERT INTO schema_version VALUES (1)",
                 "CREATE TABLE series (name TEXT PRIMARY KEY, next_number BIGINT NOT NULL, "
                 "step BIGINT NOT NULL, format TEXT NOT NULL, address BIGINT NOT NULL)",
                 "CREATE TABLE serials (series TEXT NOT NULL REFERENCES series (name), "
                 "number BIGINT NOT NULL, state TEXT NOT NULL, pass BIGINT, "
                 "PRIMARY KEY (series, number))",
                 "CREATE TABLE passes (time TEXT, pass BIGINT, device TEXT, source TEXT, "
                 "checksum TEXT, blank TEXT, program TEXT, verify TEXT, security TEXT, "
                 "failing_address TEXT, security_choice TEXT, duration_ms BIGINT)",
                 "INSERT INTO series VALUES ('LOT-A', 1010, 5, 'le16', 2032)",
                 "INSERT INTO serials VALUES ('LOT-A', 1005, 'programmed', 7)",
             }) {
            ASSERT_TRUE(database.value()->execute(statement, {}).ok()) << statement;
        }
    }
    auto store = open_or_fail(path);
    ASSERT_TRUE(store);
    EXPECT_EQ(reserve_or_fail(*store, lot_a), 1010);
    ASSERT_TRUE(store->finish({"LOT-A", 1010}, SerialState::programmed, pass_row(8, "complete")));
    EXPECT_EQ(report_text(*store), "LOT-A   p1 f0 a0 u0 1005-1005\n"
                                   "LOT-A images/a.hex S1 p1 f0 a0 u0 1010-1010\n");
    auto database = open_sqlite_database(path);
    ASSERT_TRUE(database.ok());
    auto version = database.value()->query("SELECT version FROM schema_version", {});
    ASSERT_TRUE(version.ok());
    ASSERT_EQ(version.value().size(), 1U);
    EXPECT_EQ(sql_integer(version.value()[0][0]), serial_store_schema_version);
}

TEST_F(SqliteStore, ASchemaFromANewerProgramIsRefusedUntouched) {
    {
        auto store = open_or_fail(path);
        ASSERT_TRUE(store);
        auto database = open_sqlite_database(path);
        ASSERT_TRUE(database.ok());
        ASSERT_TRUE(database.value()->execute("UPDATE schema_version SET version = 3", {}).ok());
    }
    auto store = open_serial_store(path);
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error().what,
              path + ": schema version 3 is newer than this program knows (2); use a newer morvex");
    auto database = open_sqlite_database(path);
    ASSERT_TRUE(database.ok());
    EXPECT_EQ(sql_integer(
                  database.value()->query("SELECT version FROM schema_version", {}).value()[0][0]),
              3);
}

TEST_F(SqliteStore, AStoreThatCannotBeOpenedIsNamedWithTheReason) {
    folder.write("notes.txt", std::string(4096, 'x'));
    struct Case {
        std::string where;
        std::string message;
    };
    const Case cases[] = {
        {folder.file("missing/station.db"),
         folder.file("missing/station.db") + ": unable to open database file"},
        {folder.file("notes.txt"), folder.file("notes.txt") + ": file is not a database"},
        {"", "production database: no file or server named"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        auto store = open_serial_store(c.where);
        ASSERT_FALSE(store.ok());
        EXPECT_EQ(store.error().what, c.message);
    }
}

TEST(SerialStoreKind, ConnectionStringsNameAServerAndEverythingElseAFile) {
    struct Case {
        const char* text;
        bool server;
        const char* name; ///< how a server's messages name it
    };
    const Case cases[] = {
        {"postgresql://morvex:secret@floor.example:5433/production", true,
         "postgresql database production on floor.example:5433"},
        {"postgres://floor.example/production", true,
         "postgresql database production on floor.example"},
        {"host=/run/pg dbname=floor password=secret", true, "postgresql database floor on /run/pg"},
        {"/var/lib/morvex/station.db", false, ""},
        {"station.db", false, ""},
        {"runs/a=b.db", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_postgres_connection(c.text), c.server);
        if (c.server) {
            EXPECT_EQ(postgres_store_name(c.text), c.name);
        }
    }
}

TEST(SerialStoreKind, AServerThatCannotBeReachedIsNamedWithoutThePassword) {
    auto store = open_serial_store("postgresql://morvex:secret@/floor?host=/nonexistent/pg");
    ASSERT_FALSE(store.ok());
    const std::string name = "postgresql database floor on /nonexistent/pg: ";
    EXPECT_EQ(store.error().what.substr(0, name.size()), name);
    EXPECT_NE(store.error().what.find("No such file or directory"), std::string::npos)
        << store.error().what;
    EXPECT_EQ(store.error().what.find("secret"), std::string::npos) << store.error().what;
}

// A private server for each test: tests may run side by side.
class PostgresStore : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string reason = server_.unavailable(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        ASSERT_EQ(server_.create_and_start(), "");
        where = server_.connection();
    }

    void start() { ASSERT_EQ(server_.start(), ""); }
    void stop() { EXPECT_EQ(server_.stop(), ""); }

    PostgresServer server_;
    std::string where;
};

TEST_F(PostgresStore, GivesNumbersInStepsAndRecordsEachEnd) {
    gives_numbers_in_steps_and_records_each_end(where);
}

TEST_F(PostgresStore, RefusesTermsThatDisagreeWithTheStoredSeries) {
    refuses_terms_that_disagree_with_the_stored_series(where);
}

TEST_F(PostgresStore, FourProcessesGetAHundredNumbersWithoutAGap) {
    never_gives_a_number_twice_across_processes(where, server_.files());
}

TEST_F(PostgresStore, AStoppedServerFailsTheReserveAndAfterARestartTheSeriesGoesOn) {
    auto store = open_or_fail(where);
    ASSERT_TRUE(store);
    EXPECT_EQ(reserve_or_fail(*store, lot_a), 1000);

    stop();
    auto refused = store->reserve(lot_a, station_one);
    ASSERT_FALSE(refused.ok());
    const std::string name = "postgresql database postgres on " + server_.folder();
    EXPECT_EQ(refused.error().what.substr(0, name.size() + 2), name + ": ");
    EXPECT_GT(refused.error().what.size(), name.size() + 2);
    auto unreachable = open_serial_store(where);
    ASSERT_FALSE(unreachable.ok());
    EXPECT_EQ(unreachable.error().what.substr(0, name.size() + 2), name + ": ");

    start();
    EXPECT_EQ(reserve_or_fail(*store, lot_a), 1005);
    EXPECT_EQ(report_text(*store), "LOT-A images/a.hex S1 p0 f0 a0 u2 1000-1005\n");
}

} // namespace
