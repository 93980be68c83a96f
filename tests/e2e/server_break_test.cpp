// The purge on a PostgreSQL server as a demanding site runs it: other stations
// writing to the punches while a batch is open, connections that do not parse
// or hosts that never answer, a punch table another tool made with unquoted
// names, a role that may not delete. The program runs as a child process;
// what the server holds afterwards is read with plain SQL.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/dates.h"
#include "tests/e2e/program_run.h"
#include "tests/e2e/server_tables.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_server.h"

namespace {

namespace fs = std::filesystem;

const std::int32_t kCutOff = rt::Date(12, 31, 2022);
const std::string kThrough = "12/31/2022";

// `count` punches on or before the cut-off: the first `first` of company 1,
// the rest of company 2, one a time unit apart, numbered 1.. in that order.
std::string EarlyPunches(long count, long first) {
  return "SELECT CASE WHEN i < " + std::to_string(first) + " THEN 1 ELSE 2 END, " +
         std::to_string(kCutOff - 600) + " + i % 500, i % 97, i FROM generate_series(0, " +
         std::to_string(count - 1) + ") i";
}

class ServerPurge : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    if (test_server::Connection().empty()) {
      if (test_server::Required()) FAIL() << test_server::Missing() << " (required under CI)";
      GTEST_SKIP() << test_server::Missing();
    }
    fs::create_directory(Dir() / "data");
    MakeTables();
  }
  // Every data file's table, empty, in a schema of its own (a new one each time).
  void MakeTables() {
    schema_ = std::make_unique<test_server::Schema>();
    ASSERT_EQ(e2e::MakeServerTables(schema_->Connection()), "");
  }
  void TearDown() override {
    schema_.reset();
    for (const auto& role : roles_)
      test_server::Sql(test_server::Connection()).Exec("DROP ROLE IF EXISTS " + role);
    for (const char* suffix : {".trace", ".out", ".err"}) fs::remove(Dir().string() + suffix);
  }

  const fs::path& Dir() const { return folder_.Path(); }
  fs::path TraceFile() const { return Dir().string() + ".trace"; }
  std::string Exec(const std::string& sql) { return test_server::Sql(schema_->Connection()).Exec(sql); }
  std::string One(const std::string& sql) { return test_server::Sql(schema_->Connection()).One(sql); }
  long long Count(const std::string& where = "true") {
    return std::atoll(One("SELECT count(*) FROM \"Timecard\" WHERE " + where).c_str());
  }
  e2e::RunResult Purge(const std::string& connection) {
    return e2e::Run(Dir(), e2e::BuiltProgram("app/veltrane"), {"--through", kThrough},
                    {"VELTRANE_DATABASE=" + connection});
  }
  // A login role of this test's own with `grants` on every table of the schema.
  std::string RoleConnection(const std::string& grants) {
    const std::string role = schema_->Name() + "_r" + std::to_string(roles_.size());
    roles_.push_back(role);
    EXPECT_EQ(test_server::Sql(test_server::Connection())
                  .Exec("DROP ROLE IF EXISTS " + role + "; CREATE ROLE " + role + " LOGIN; GRANT USAGE ON SCHEMA " +
                        schema_->Name() + " TO " + role + "; GRANT " + grants +
                        " ON ALL TABLES IN SCHEMA " + schema_->Name() + " TO " + role),
              "");
    return schema_->Connection() + " user=" + role;
  }

  // Starts the purge, waits until its trace has `line`, runs `station` on
  // its own connection (the purge still running), then waits for the purge.
  // The station's answer (the first column of its first row) goes to `said`.
  e2e::RunResult PurgeWithStation(const std::string& line, const std::string& station,
                                  std::string& said) {
    const fs::path out = Dir().string() + ".out", err = Dir().string() + ".err";
    const pid_t pid = e2e::Spawn(Dir(), e2e::BuiltProgram("app/veltrane"), {"--through", kThrough},
                                 out, err,
                                 {"VELTRANE_DATABASE=" + schema_->Connection(),
                                  "VELTRANE_TRACE_FILE=" + TraceFile().string()});
    const std::string mark = line + "\n";
    std::string window;
    std::ifstream trace;
    bool seen = false;
    for (int i = 0; i < 60000 && !seen; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!trace.is_open()) trace.open(TraceFile(), std::ios::binary);
      trace.clear();
      char chunk[65536];
      while (!seen && (trace.read(chunk, sizeof chunk), trace.gcount() > 0)) {
        window.append(chunk, static_cast<std::size_t>(trace.gcount()));
        seen = window.find(mark) != std::string::npos;
        window.erase(0, window.size() > mark.size() ? window.size() - mark.size() : 0);
      }
    }
    EXPECT_TRUE(seen) << "the trace never had " << line;
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the purge ended before the station wrote";
    said = test_server::Sql(schema_->Connection()).One(station);
    e2e::RunResult result;
    result.Status = e2e::WaitFor(pid);
    result.Out = e2e::ReadFile(out);
    result.Err = e2e::ReadFile(err);
    return result;
  }

  std::unique_ptr<test_server::Schema> schema_;
  std::vector<std::string> roles_;
  TempFolder folder_{"veltrane-break"};
};

// A station moves a punch the purge has already walked (its delete is part
// of the open batch) past the cut-off and commits: the punch is now after
// the cut-off and must stay. The purge deleted it anyway at its commit.
TEST_F(ServerPurge, APunchAStationMovesPastTheCutOffMidBatchStays) {
  ASSERT_EQ(Exec(e2e::AddPunchesSql(EarlyPunches(120000, 40000))), "");
  std::string moved;
  // Punch 2 is company 1's second in key order: walked long before the 45000th removal.
  const e2e::RunResult run = PurgeWithStation(
      "[qv][1] Removed:45000",
      "UPDATE \"Timecard\" SET \"DUTYDATE\" = " + std::to_string(kCutOff + 10) +
          " WHERE veltrane_record = 2 RETURNING veltrane_record",
      moved);
  EXPECT_EQ(run.Status, 0) << run.Err;
  // The station's change committed (or, had the purge locked the punch, it
  // found the punch gone): a committed move past the cut-off is never purged.
  if (moved == "2") {
    EXPECT_EQ(Count("veltrane_record = 2 AND \"DUTYDATE\" = " + std::to_string(kCutOff + 10)), 1)
        << "the purge removed a punch dated after the cut-off";
  }
  EXPECT_EQ(Count("\"DUTYDATE\" > " + std::to_string(kCutOff)), moved == "2" ? 1 : 0);
}

// A station deletes three punches the purge has walked: the summary counts
// what the purge removed, not what the server no longer holds.
TEST_F(ServerPurge, TheSummaryCountsOnlyWhatThePurgeRemoved) {
  ASSERT_EQ(Exec(e2e::AddPunchesSql(EarlyPunches(120000, 40000))), "");
  std::string deleted;
  const e2e::RunResult run = PurgeWithStation(
      "[qv][1] Removed:45000",
      "WITH d AS (DELETE FROM \"Timecard\" WHERE veltrane_record IN (2, 3, 4) RETURNING 1) "
      "SELECT count(*) FROM d",
      deleted);
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(Count(), 0);
  const long long byPurge = 120000 - std::atoll(deleted.c_str());
  EXPECT_NE(run.Err.find("removed " + std::to_string(byPurge) + " punches"), std::string::npos)
      << "the station removed " << deleted << "; the program says: " << run.Err;
}

// The walk reads one page of punches a statement. On a table the server has
// analyzed (autovacuum does so on its own, also during a purge once a tenth
// of the rows went), the server takes the page statement's row comparison
// for one row where the key's first column is at its largest value, and so
// reads the whole last company and sorts it, once per page: 400,000
// punches of three companies took 13 s unanalyzed and more than 300 s
// analyzed. The table's own counters tell, without timing anything: the
// rows the walk fetches stay a small multiple of the table's.
TEST_F(ServerPurge, AnAnalyzedTableIsWalkedWithoutReadingACompanyPerPage) {
  constexpr long kRows = 30000;
  ASSERT_EQ(Exec(e2e::AddPunchesSql("SELECT 1 + i % 2, " + std::to_string(kCutOff - 600) +
                                    " + i * 7 % 1050, i % 97, i * 37 % 8640000 FROM "
                                    "generate_series(0, " + std::to_string(kRows - 1) + ") i")),
            "");
  ASSERT_EQ(Exec("ANALYZE \"Timecard\""), "");
  const std::string fetched =
      "SELECT coalesce(seq_tup_read, 0) + coalesce(idx_tup_fetch, 0) FROM pg_stat_user_tables "
      "WHERE relid = '\"Timecard\"'::regclass";
  const long long before = std::atoll(One(fetched).c_str());
  const e2e::RunResult run = Purge(schema_->Connection());
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(Count("\"DUTYDATE\" <= " + std::to_string(kCutOff)), 0);
  // The ended connection's counters reach the statistics within a moment.
  long long read = 0;
  for (int i = 0; i < 30; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    read = std::atoll(One(fetched).c_str()) - before;
  }
  EXPECT_LE(read, 8 * kRows) << "rows fetched from a table of " << kRows;
}

// A punch table made with unquoted names (table and columns in lower case),
// as a plain SQL script makes it: the open check accepts it (names are
// matched without regard to case), so the purge must work on it, rebuilding
// a missing index too; refusing it at the open naming the column would do as
// well. It opened and then failed at the first fetch by key ('column
// "COMPANY" does not exist'), and the rebuild of a missing index failed alike.
TEST_F(ServerPurge, ATableWithUnquotedNamesIsPurgedOrRefusedAtTheOpen) {
  const struct {
    const char* Name;
    std::string Change;
  } cases[] = {
      {"as made", ""},
      {"an index missing", "DROP INDEX \"Timecard_KEYCOMPLOCDATECARDPTIME\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (&c != &cases[0]) MakeTables();
    ASSERT_EQ(Exec(e2e::AddPunchesSql(EarlyPunches(1000, 1000)) + "; " +
                   e2e::AddPunchesSql("SELECT 1, " + std::to_string(kCutOff + 1) + ", 5, 5")),
              "");
    ASSERT_EQ(Exec(R"(DO $$ DECLARE r record; BEGIN
          FOR r IN SELECT attname FROM pg_attribute WHERE attrelid = '"Timecard"'::regclass
                     AND attnum > 0 AND NOT attisdropped AND attname <> lower(attname) LOOP
            EXECUTE format('ALTER TABLE "Timecard" RENAME COLUMN %I TO %I', r.attname, lower(r.attname));
          END LOOP;
          ALTER TABLE "Timecard" RENAME TO timecard;
        END $$)"),
              "");
    if (!c.Change.empty()) {
      ASSERT_EQ(Exec(c.Change), "");
    }
    const e2e::RunResult run = Purge(schema_->Connection());
    const long long left = std::atoll(One("SELECT count(*) FROM timecard").c_str());
    if (run.Err.find("Invalid File") != std::string::npos) {
      EXPECT_EQ(run.Status, 3);
      EXPECT_EQ(left, 1001);
    } else {
      EXPECT_EQ(run.Status, 0) << run.Err;
      EXPECT_EQ(left, 1);
    }
  }
}

// A role that may read and add punches but not delete them: the purge stops
// at its first delete with message 13, and the message carries the server's
// own text, so the operator knows it is the role and not the punch.
TEST_F(ServerPurge, ARoleThatMayNotDeleteGetsTheServersText) {
  ASSERT_EQ(Exec(e2e::AddPunchesSql(EarlyPunches(100, 100))), "");
  const e2e::RunResult run = Purge(RoleConnection("SELECT, INSERT, UPDATE"));
  EXPECT_EQ(run.Status, 3) << run.Err;
  EXPECT_NE(run.Err.find("Record was not deleted"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("permission denied"), std::string::npos) << run.Err;
  EXPECT_EQ(Count(), 100);
}

// Connections that cannot be used, each with a password in it: one line,
// exit 3, and the password never printed, whatever libpq's own message quotes.
TEST(ServerConnectionRefused, NoMessageShowsThePassword) {
  TempFolder folder("veltrane-break");
  fs::create_directory(folder.Path() / "data");
  const std::string cases[] = {
      "postgresql://clerk:Pw0rdA@[db.example/punches",        // unclosed IPv6 bracket
      "postgresql://clerk:Pw0%ZZrdB@db.example/punches",       // bad percent-encoding
      "host=db.example user=clerk password=my Pw0rdC",         // a blank in the password
      "host=/nonexistent-socket-folder password=Pw0rdD",       // parses, cannot connect
      "postgresql://clerk:Pw0rdE@db.example:99999999/punches",  // bad port
  };
  for (const std::string& connection : cases) {
    const e2e::RunResult run = e2e::Run(folder.Path(), e2e::BuiltProgram("app/veltrane"),
                                        {"--database", connection, "--through", kThrough});
    EXPECT_EQ(run.Status, 3) << connection << ": " << run.Err;
    EXPECT_EQ(run.Err.find("Pw0"), std::string::npos) << connection << ": " << run.Err;
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << connection << ": " << run.Err;
  }
}

}  // namespace
