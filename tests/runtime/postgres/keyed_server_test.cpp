// What only the KEYED driver on a PostgreSQL server has, on the test server
// (the contract both stores keep is in tests/runtime/sqlite): the form on the
// server, tables other tools made, roles, a lost connection, the transaction
// lock, and connections shown without their password.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <thread>

#include "runtime/files/file_operations.h"
#include "runtime/files/transaction.h"
#include "runtime/postgres/keyed_driver.h"
#include "runtime/postgres/server_connection.h"
#include "tests/runtime/sqlite/keyed_fixture.h"

namespace keyed_test {
namespace {

class Server : public KeyedFixture {
 protected:
  bool OnServer() const override { return true; }
  // A role of this test's own that may do only `grants` on the punch table.
  std::string RoleConnection(const std::string& grants) {
    const std::string role = schema_->Name() + "_role" + std::to_string(roles_.size());
    EXPECT_EQ(RawExec("DROP ROLE IF EXISTS " + role + "; CREATE ROLE " + role +
                      " LOGIN; GRANT USAGE ON SCHEMA " + schema_->Name() + " TO " + role +
                      "; GRANT " + grants + " ON \"Punch\" TO " + role),
              "");
    roles_.push_back(role);
    return schema_->Connection() + " user=" + role;
  }
  void TearDown() override {
    std::vector<std::string> roles = roles_;
    KeyedFixture::TearDown();
    for (const auto& role : roles)
      test_server::Sql(test_server::Connection()).Exec("DROP ROLE IF EXISTS " + role);
  }
  std::vector<std::string> roles_;
};

TEST_F(Server, CreateMakesTheDocumentedForm) {
  CreateWith({});
  rt::FileClose(*file_);
  EXPECT_EQ(RawColumn("SELECT attname || ' ' || format_type(atttypid, atttypmod) || ' ' || "
                      "attnotnull || ' ' || coalesce(collname, '-') FROM pg_attribute a LEFT JOIN "
                      "pg_collation c ON c.oid = a.attcollation WHERE attrelid = '\"Punch\"'::regclass "
                      "AND attnum > 0 ORDER BY attnum"),
            (std::vector<std::string>{
                "COMPANY integer true -", "DUTYDATE integer true -", "CARD numeric(7,0) true -",
                "PTIME integer true -", "ORIGIN character varying(12) true C",
                "HOURS numeric(5,2) true -", "JOB character varying(6) true C",
                "CODES bytea true -", "veltrane_record bigint true -"}));
  EXPECT_EQ(RawColumn("SELECT indexdef FROM pg_indexes WHERE tablename = 'Punch' AND schemaname = current_schema() "
                      "ORDER BY indexname"),
            (std::vector<std::string>{
                "CREATE UNIQUE INDEX \"Punch_BYCARDTIME\" ON " + schema_->Name() +
                    ".\"Punch\" USING btree (\"CARD\", \"PTIME\")",
                "CREATE INDEX \"Punch_BYORIGIN\" ON " + schema_->Name() +
                    ".\"Punch\" USING btree (upper((\"ORIGIN\")::text), veltrane_record)",
                "CREATE INDEX \"Punch_KEYDATECARD\" ON " + schema_->Name() +
                    ".\"Punch\" USING btree (\"COMPANY\", \"DUTYDATE\", \"CARD\", \"PTIME\", "
                    "veltrane_record)",
                "CREATE UNIQUE INDEX \"Punch_pkey\" ON " + schema_->Name() +
                    ".\"Punch\" USING btree (veltrane_record)"}));
}

// Another tool makes the table in the documented form, columns in its own
// order, and adds a record with a plain INSERT naming only the fields.
TEST_F(Server, ATableAnotherToolMadeOpensAndReads) {
  ASSERT_EQ(RawExec("CREATE TABLE \"Punch\" (veltrane_record bigint GENERATED ALWAYS AS IDENTITY "
                    "PRIMARY KEY, \"JOB\" varchar(6) COLLATE \"C\" NOT NULL, \"CODES\" bytea NOT "
                    "NULL, \"COMPANY\" bigint NOT NULL, \"DUTYDATE\" integer NOT NULL, \"CARD\" "
                    "numeric(9,0) NOT NULL, \"PTIME\" integer NOT NULL, \"ORIGIN\" varchar(12) "
                    "COLLATE \"C\" NOT NULL, \"HOURS\" numeric(5,2) NOT NULL);"
                    "CREATE INDEX \"Punch_KEYDATECARD\" ON \"Punch\" (\"COMPANY\", \"DUTYDATE\", "
                    "\"CARD\", \"PTIME\", veltrane_record); CREATE UNIQUE INDEX \"Punch_BYCARDTIME\" ON \"Punch\" "
                    "(\"CARD\", \"PTIME\"); CREATE INDEX \"Punch_BYORIGIN\" ON \"Punch\" "
                    "(upper(\"ORIGIN\"), veltrane_record);"
                    "INSERT INTO \"Punch\" (\"COMPANY\", \"DUTYDATE\", \"CARD\", \"PTIME\", "
                    "\"ORIGIN\", \"HOURS\", \"JOB\", \"CODES\") VALUES (4, 80100, 12, 7, 'Clock', "
                    "7.5, 'J2', '\\x010203')"),
            "");
  rt::FileOpen(*file_);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::FileErrorText();
  rt::FileSetKey(*file_, kKeyOrigin);
  rt::FileNext(*file_);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::FileErrorText();
  EXPECT_EQ(KeyText(*file_) + " " + file_->Field(kOrigin).ToText() + " " +
                file_->Field(kHours).ToText() + " " + file_->Field(kCodes, 2).ToText(),
            "4/80100/12/7 Clock 7.50 3");
  EXPECT_EQ(rt::FilePointer(*file_), 1);
  // A value of the wider column that its field cannot hold is refused at its
  // read, naming the record and column; the walk goes on past it.
  ASSERT_EQ(RawExec("INSERT INTO \"Punch\" (\"COMPANY\", \"DUTYDATE\", \"CARD\", \"PTIME\", "
                    "\"ORIGIN\", \"HOURS\", \"JOB\", \"CODES\") VALUES (5000000000, 80100, 13, 7, "
                    "'Dock', 7.5, 'J2', '\\x010203'), (4, 80100, 14, 7, 'Gate', 7.5, 'J2', "
                    "'\\x010203')"),
            "");
  rt::FileNext(*file_);
  EXPECT_EQ(rt::ErrorCode(), rt::kInvalidDeclaration);
  EXPECT_EQ(rt::FileErrorText().rfind("record 2: column COMPANY holds '5000000000'", 0), 0u)
      << rt::FileErrorText();
  rt::FileNext(*file_);
  EXPECT_EQ(KeyText(*file_), "4/80100/14/7");
}

TEST_F(Server, AFormTheDeclarationCannotUseIsRefusedNamingWhy) {
  struct Case {
    std::string damage;
    int code;
    std::string named;
  } cases[] = {
      {"ALTER TABLE \"Punch\" ALTER \"ORIGIN\" TYPE varchar(20)", rt::kInvalidDeclaration, "ORIGIN"},
      {"ALTER TABLE \"Punch\" ALTER \"HOURS\" DROP NOT NULL", rt::kInvalidDeclaration, "HOURS"},
      {"ALTER TABLE \"Punch\" ALTER \"JOB\" TYPE varchar(6) COLLATE \"en_US\"",
       rt::kInvalidDeclaration, "JOB"},
      {"ALTER TABLE \"Punch\" ADD \"EXTRA\" integer NOT NULL DEFAULT 0", rt::kInvalidDeclaration,
       "EXTRA"},
      {"ALTER TABLE \"Punch\" DROP veltrane_record", rt::kInvalidDeclaration, "veltrane_record"},
      {"DROP INDEX \"Punch_BYORIGIN\"", rt::kKeysMustBeRebuilt, "Punch_BYORIGIN"},
      {"DROP INDEX \"Punch_BYCARDTIME\"; CREATE INDEX \"Punch_BYCARDTIME\" ON \"Punch\" "
       "(\"CARD\", \"PTIME\")",
       rt::kKeysMustBeRebuilt, "uniqueness"},
      {"DROP INDEX \"Punch_KEYDATECARD\"; CREATE INDEX \"Punch_KEYDATECARD\" ON \"Punch\" "
       "(\"COMPANY\", \"DUTYDATE\" DESC, \"CARD\", \"PTIME\", veltrane_record)",
       rt::kKeysMustBeRebuilt, "DUTYDATE descending"},
      {"DROP INDEX \"Punch_KEYDATECARD\"; CREATE INDEX \"Punch_KEYDATECARD\" ON \"Punch\" "
       "(\"COMPANY\", \"DUTYDATE\", \"CARD\", \"PTIME\")",
       rt::kKeysMustBeRebuilt, "does not end with veltrane_record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    Discard();
    CreateWith({{}});
    rt::FileClose(*file_);
    std::string error = RawExec(c.damage);
    if (error.find("collation") != std::string::npos) continue;  // no such locale here
    ASSERT_EQ(error, "");
    rt::FileOpen(*file_);
    EXPECT_EQ(rt::ErrorCode(), c.code);
    EXPECT_NE(rt::FileErrorText().find(c.named), std::string::npos) << rt::FileErrorText();
    if (c.code == rt::kKeysMustBeRebuilt) {
      rt::FileBuildKeys(*file_);
      ASSERT_EQ(rt::ErrorCode(), 0) << rt::FileErrorText();
      rt::FileOpen(*file_);
      EXPECT_EQ(rt::ErrorCode(), 0) << rt::FileErrorText();
      EXPECT_EQ(rt::FileRecords(*file_), 1);
      rt::FileClose(*file_);
    }
  }
}

// A role that may only read: the file opens for reading alone, as a
// read-only file does; a role that may not delete is told so by the server.
TEST_F(Server, RolesThatMayNotWriteAreRefusedWithTheServersText) {
  CreateWith({{1, 80000, 1, 1}, {1, 80000, 2, 2}});
  rt::FileClose(*file_);
  rt::postgres::SetServer(RoleConnection("SELECT"));
  rt::FileOpen(*file_, 0x42);
  EXPECT_EQ(rt::ErrorCode(), rt::kAccessDenied);
  rt::FileOpen(*file_, 0x40);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::FileErrorText();
  EXPECT_EQ(rt::FileRecords(*file_), 2);
  rt::FileClose(*file_);

  rt::postgres::SetServer(RoleConnection("SELECT, INSERT, UPDATE"));
  rt::FileOpen(*file_);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::FileErrorText();
  rt::TxBegin(2, *file_);
  rt::FileSetKey(*file_, kKeyCardTime);
  rt::FileNext(*file_);
  rt::FileDelete(*file_);
  EXPECT_EQ(rt::ErrorCode(), rt::kBadRequest);
  EXPECT_EQ(rt::FileErrorCode(), "42501");
  EXPECT_NE(rt::FileErrorText().find("permission denied"), std::string::npos)
      << rt::FileErrorText();
  rt::TxRollback();
  rt::FileClose(*file_);
  rt::postgres::SetServer(schema_->Connection());
  EXPECT_EQ(RawOne("SELECT count(*) FROM \"Punch\""), "2");
}

// The connection dies inside a transaction: the server rolled it back, every
// write and the commit say so, and after the rollback the file works again.
TEST_F(Server, ALostConnectionLosesTheTransactionLikeALostSqliteOne) {
  CreateWith({{1, 80000, 1, 1}, {1, 80000, 2, 2}});
  rt::TxBegin(2, *file_);
  rt::FileSetKey(*file_, kKeyCardTime);
  rt::FileNext(*file_);
  rt::FileDelete(*file_);
  ASSERT_EQ(rt::ErrorCode(), 0);
  // Only the connection that holds this test's table: other tests run beside this one.
  ASSERT_EQ(RawExec("SELECT pg_terminate_backend(pid) FROM pg_locks WHERE "
                    "relation = '\"Punch\"'::regclass AND pid <> pg_backend_pid()"),
            "");
  rt::FileNext(*file_);
  rt::FileDelete(*file_);
  EXPECT_NE(rt::ErrorCode(), 0);
  EXPECT_TRUE(rt::TxLost());
  rt::TxCommit();
  EXPECT_EQ(rt::ErrorCode(), rt::kBadRequest);
  rt::TxRollback();
  EXPECT_EQ(RawOne("SELECT count(*) FROM \"Punch\""), "2");
  SetPunch(*file_, {1, 80000, 3, 3});
  rt::FileAdd(*file_);
  EXPECT_EQ(rt::ErrorCode(), 0) << rt::FileErrorText();
  EXPECT_EQ(RawOne("SELECT count(*) FROM \"Punch\""), "3");
}

// Two transactions never write one table at once: the second waits the
// begin's timeout and is refused (43), while a write outside any
// transaction goes on.
TEST_F(Server, ASecondTransactionOnTheTableIsRefusedAtItsBegin) {
  CreateWith({{1, 80000, 1, 1}});
  rt::FileClose(*file_);
  Signal begun, done;
  pid_t child = Child([&] {
    rt::File file(*decl_);
    rt::FileOpen(file);
    rt::TxBegin(2, file);
    if (rt::ErrorCode() != 0) ::_exit(2);
    begun.Send();
    done.Wait();
  });
  ASSERT_TRUE(begun.Wait());
  rt::FileOpen(*file_);
  auto start = std::chrono::steady_clock::now();
  rt::TxBegin(1, *file_);
  EXPECT_EQ(rt::ErrorCode(), rt::kRecordHeld) << rt::FileErrorText();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  SetPunch(*file_, {1, 80000, 2, 2});
  rt::FileAdd(*file_);
  EXPECT_EQ(rt::ErrorCode(), 0) << rt::FileErrorText();
  done.Send();
  EXPECT_EQ(WaitExit(child), 0);
  rt::TxBegin(5, *file_);
  EXPECT_EQ(rt::ErrorCode(), 0);
  rt::TxRollback();
}

// Inside a writing transaction every row read (by a page, by key, by number)
// is locked until the transaction ends; rows read before it began are not,
// and a page read before the begin is read again inside it. Adding never waits.
TEST_F(Server, RowsReadInAWritingTransactionAreLockedUntilItEnds) {
  CreateWith({{1, 80000, 1, 1}, {1, 80000, 2, 2}, {1, 80000, 3, 3}, {1, 80000, 4, 4},
              {1, 80000, 5, 5}});
  // Another station's statement, waiting at most 0.2 s for a row lock.
  auto station = [&](const std::string& sql) -> std::string {
    const std::string error = RawExec("SET lock_timeout = 200; " + sql);
    if (error.empty()) return "done";
    return error.find("lock timeout") != std::string::npos ? "waits" : error;
  };
  auto later = [](int card) {
    return "UPDATE \"Punch\" SET \"PTIME\" = \"PTIME\" + 100 WHERE \"CARD\" = " +
           std::to_string(card);
  };
  rt::FileSetKey(*file_, kKeyCardTime);
  rt::FileNext(*file_);  // a page of card 1
  rt::FileNext(*file_);  // a page of cards 2 and 3
  ASSERT_EQ(KeyText(*file_), "1/80000/2/2");
  EXPECT_EQ(station(later(3)), "done");
  rt::TxBegin(2, *file_);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::FileErrorText();
  rt::FileNext(*file_);
  EXPECT_EQ(KeyText(*file_), "1/80000/3/103");
  EXPECT_EQ(station(later(3)), "waits");
  EXPECT_EQ(station("DELETE FROM \"Punch\" WHERE \"CARD\" = 3"), "waits");
  EXPECT_EQ(station(later(2)), "done");  // read before the begin
  EXPECT_EQ(station(later(5)), "done");  // not read yet
  SetPunch(*file_, {1, 80000, 5, 105});
  rt::FileGetByKey(*file_, kKeyCardTime);
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::FileErrorText();
  EXPECT_EQ(station(later(5)), "waits");
  EXPECT_EQ(station("INSERT INTO \"Punch\" VALUES (1, 80000, 6, 6, 'CLOCK', 8.25, 'J1', '')"),
            "done");
  rt::TxCommit();
  ASSERT_EQ(rt::ErrorCode(), 0) << rt::FileErrorText();
  EXPECT_EQ(station(later(3)), "done");
  EXPECT_EQ(station(later(5)), "done");
}

// A page waits for the lock of a row another station is changing; when the
// station commits, the page stops before that row and the walk reads it as
// it now is, in its new place, once; a row the station deleted is left out.
TEST_F(Server, ARowChangedWhileAPageWaitsForItIsServedOnceAsItNowIs) {
  CreateWith({{1, 80000, 1, 1}, {1, 80000, 2, 2}, {1, 80000, 3, 3}, {1, 80000, 4, 4}});
  rt::FileSend(*file_, "QUICKSCAN=on");
  const struct {
    const char* Change;
    std::vector<std::string> Walk;
  } cases[] = {
      {"UPDATE \"Punch\" SET \"CARD\" = 9 WHERE \"CARD\" = 2",
       {"1/80000/1/1", "1/80000/3/3", "1/80000/4/4", "1/80000/9/2"}},
      {"DELETE FROM \"Punch\" WHERE \"CARD\" = 3", {"1/80000/1/1", "1/80000/4/4", "1/80000/9/2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Change);
    test_server::Sql station(schema_->Connection());
    ASSERT_EQ(station.Exec(std::string("BEGIN; ") + c.Change), "");
    std::thread commit([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      station.Exec("COMMIT");
    });
    rt::TxBegin(2, *file_);
    rt::FileSetKey(*file_, kKeyCardTime);
    std::vector<std::string> walk;
    for (rt::FileNext(*file_); rt::ErrorCode() == 0; rt::FileNext(*file_))
      walk.push_back(KeyText(*file_));
    EXPECT_EQ(rt::ErrorCode(), rt::kRecordNotAvailable) << rt::FileErrorText();
    commit.join();
    rt::TxRollback();
    EXPECT_EQ(walk, c.Walk);
  }
}

// The server's backend stops answering (SIGSTOP, as a stalled server or a
// network cut that TCP does not see): the request is cancelled, then the
// connection given up, and the error says what became of the request; after
// the rollback the file works on a new connection.
TEST_F(Server, AStalledServerIsGivenUpSayingWhatBecameOfTheRequest) {
  const struct {
    const char* Request;
    std::function<void()> Send;
    std::string Said;
    std::string Left;  // punches on the server afterwards; "" when either may be
  } cases[] = {
      {"a read in a transaction", [&] { rt::FileGetByPointer(*file_, 2); },
       "nothing of the open transaction was committed", "2"},
      {"the commit", [] { rt::TxCommit(); }, "whether the transaction was committed is not known",
       ""},
  };
  rt::postgres::SetReplyWaitForTests(1000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Request);
    Discard();
    CreateWith({{1, 80000, 1, 1}, {1, 80000, 2, 2}});
    rt::TxBegin(2, *file_);
    rt::FileGetByPointer(*file_, 1);
    rt::FileDelete(*file_);
    ASSERT_EQ(rt::ErrorCode(), 0) << rt::FileErrorText();
    // Only the backend that holds this test's table: other tests run beside this one.
    const int backend = std::atoi(RawOne("SELECT pid FROM pg_locks WHERE relation = "
                                         "'\"Punch\"'::regclass AND pid <> pg_backend_pid()")
                                      .c_str());
    ASSERT_GT(backend, 0);
    ASSERT_EQ(::kill(backend, SIGSTOP), 0);
    const auto start = std::chrono::steady_clock::now();
    c.Send();
    const auto waited = std::chrono::steady_clock::now() - start;
    const int code = rt::ErrorCode();
    const std::string text = rt::FileErrorText();
    ::kill(backend, SIGCONT);
    EXPECT_EQ(code, rt::kBadRequest);
    EXPECT_NE(text.find("no answer from the server within 3 s: the connection was closed, and " +
                        c.Said),
              std::string::npos)
        << text;
    EXPECT_LT(waited, std::chrono::seconds(15));
    rt::TxRollback();
    EXPECT_EQ(rt::ErrorCode(), c.Left.empty() ? rt::kBadRequest : 0) << rt::FileErrorText();
    EXPECT_GE(rt::FileRecords(*file_), 1);
    EXPECT_EQ(rt::ErrorCode(), 0) << rt::FileErrorText();
    if (!c.Left.empty()) {
      EXPECT_EQ(RawOne("SELECT count(*) FROM \"Punch\""), c.Left);
    }
    rt::FileClose(*file_);
  }
  rt::postgres::SetReplyWaitForTests(0);
}

// A server that is alive but keeps a request waiting (here for a row lock
// another station holds, the handle setting no lock wait of its own) has
// it cancelled: the request fails saying so, and the connection goes on.
TEST_F(Server, ARequestLeftWaitingIsCancelledAndTheConnectionGoesOn) {
  CreateWith({{1, 80000, 1, 1}});
  rt::FileSend(*file_, "Recover=0");
  test_server::Sql station(schema_->Connection());
  ASSERT_EQ(station.Exec("BEGIN; UPDATE \"Punch\" SET \"PTIME\" = 5"), "");
  rt::postgres::SetReplyWaitForTests(1000);
  rt::FileGetByPointer(*file_, 1);
  rt::FileDelete(*file_);
  EXPECT_EQ(rt::ErrorCode(), rt::kBadRequest);
  EXPECT_EQ(rt::FileErrorText().rfind("no answer from the server within 1 s: the request was "
                                      "cancelled (host ",
                                      0),
            0u)
      << rt::FileErrorText();
  rt::postgres::SetReplyWaitForTests(0);
  ASSERT_EQ(station.Exec("ROLLBACK"), "");
  rt::FileGetByPointer(*file_, 1);
  rt::FileDelete(*file_);
  EXPECT_EQ(rt::ErrorCode(), 0) << rt::FileErrorText();
  EXPECT_EQ(RawOne("SELECT count(*) FROM \"Punch\""), "0");
}

// A run of transactions (a purge's batches, committed back to back) keeps
// the table between them: another connection polling for it is refused
// throughout, and gets it once the run is over.
TEST_F(Server, ARunOfTransactionsKeepsTheTableBetweenThem) {
  CreateWith({{1, 80000, 1, 1}});
  rt::FileClose(*file_);
  Signal running, over;
  pid_t child = Child([&] {
    rt::File file(*decl_);
    rt::FileOpen(file);
    rt::TxBegin(2, file);
    if (rt::ErrorCode() != 0) ::_exit(2);
    running.Send();
    for (pollfd told{over.fds[0], POLLIN, 0}; ::poll(&told, 1, 0) == 0;) {
      rt::TxCommit();
      if (rt::ErrorCode() != 0) ::_exit(3);
      rt::TxBegin(2, file);
      if (rt::ErrorCode() != 0) ::_exit(4);
    }
    rt::TxCommit();
  });
  ASSERT_TRUE(running.Wait());
  rt::FileOpen(*file_);
  for (int attempt = 0; attempt < 3; ++attempt) {
    rt::TxBegin(1, *file_);
    EXPECT_EQ(rt::ErrorCode(), rt::kRecordHeld) << "attempt " << attempt;
    if (rt::ErrorCode() == 0) rt::TxRollback();
  }
  over.Send();
  EXPECT_EQ(WaitExit(child), 0);
  rt::TxBegin(1, *file_);
  EXPECT_EQ(rt::ErrorCode(), 0) << rt::FileErrorText();
  rt::TxRollback();
}

// No table where the connection looks: the text says what is missing (the
// table, the schema, the role's privilege on it) and on which server, at
// open and for the program's start.
TEST_F(Server, AMissingTableSaysWhichSchemaAndPrivilegeOnWhichServer) {
  const std::string server = test_server::Connection();
  const std::string role = schema_->Name() + "_role";
  ASSERT_EQ(RawExec("DROP ROLE IF EXISTS " + role + "; CREATE ROLE " + role + " LOGIN"), "");
  roles_.push_back(role);
  const struct {
    std::string Connection, Said;
  } cases[] = {
      {schema_->Connection(), "no table Punch in schema " + schema_->Name() + " on the server"},
      {server + " options='-c search_path=nosuch," + schema_->Name() + "'",
       "no schema nosuch (the first of the connection's search_path) for table Punch on the "
       "server"},
      {schema_->Connection() + " user=" + role,
       "role " + role + " may not use schema " + schema_->Name() +
           " (it lacks the USAGE privilege), so table Punch cannot be found on the server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Said);
    rt::postgres::SetServer(c.Connection);
    const std::string said = rt::postgres::MissingTable(path_);
    EXPECT_EQ(said.rfind(c.Said + " (host ", 0), 0u) << said;
    rt::FileOpen(*file_);
    EXPECT_EQ(rt::ErrorCode(), rt::kFileNotFound);
    EXPECT_EQ(rt::FileErrorText(), said);
  }
  rt::postgres::SetServer(schema_->Connection());
  CreateWith({});
  EXPECT_EQ(rt::postgres::MissingTable(path_), "");
}

// Another tool stores a text with characters Latin-1 has not: the check
// names the record and column, and a read of that record is refused (a key
// read as '?' could find another record), as on SQLite.
TEST_F(Server, TheCheckNamesTextsWithCharactersLatin1HasNot) {
  CreateWith({{1, 80000, 1, 1}, {1, 80000, 2, 2}, {1, 80000, 3, 3}});
  ASSERT_EQ(RawExec("UPDATE \"Punch\" SET \"ORIGIN\" = 'Zoë' WHERE \"CARD\" = 1;"
                    "UPDATE \"Punch\" SET \"JOB\" = 'Łódź' WHERE \"CARD\" = 3"),
            "");
  EXPECT_EQ(rt::FileCheckIntegrity(*file_),
            (std::vector<std::string>{"record 3: column JOB holds 'Łódź', with characters "
                                      "Latin-1 has not, which field JOB cannot hold"}));
  EXPECT_EQ(rt::ErrorCode(), 0) << rt::FileErrorText();
  rt::FileSetKey(*file_, kKeyCardTime);
  for (int card = 1; card <= 2; ++card) {
    rt::FileNext(*file_);
    EXPECT_EQ(rt::ErrorCode(), 0) << rt::FileErrorText();
  }
  rt::FileNext(*file_);
  EXPECT_EQ(rt::ErrorCode(), rt::kInvalidDeclaration);
}

TEST(ServerConnection, IsShownWithoutItsPasswordAndABadOneIsOneLine) {
  EXPECT_EQ(rt::postgres::Shown("host=db.example port=5433 dbname=punches user=clerk password=s3cret"),
            "user=clerk dbname=punches host=db.example port=5433");
  EXPECT_EQ(rt::postgres::Shown("postgresql://clerk:s3cret@db.example/punches"),
            "user=clerk dbname=punches host=db.example");
  EXPECT_EQ(rt::postgres::Shown("host='unclosed"), "(a connection string that does not parse)");
  std::string why = rt::postgres::CheckServer(
      "host=/nonexistent-socket-folder dbname=punches user=clerk password=s3cret");
  EXPECT_NE(why.find("host /nonexistent-socket-folder, database punches"), std::string::npos)
      << why;
  EXPECT_EQ(why.find("s3cret"), std::string::npos);
  EXPECT_EQ(why.find('\n'), std::string::npos);
  // libpq quotes back what it cannot parse.
  for (const char* bad : {"postgresql://clerk:s3cret%zz@db.example/punches",
                          "postgresql://clerk:s3cret@[::1/punches",
                          "postgresql://db.example/punches?password=s3cret%zz"}) {
    why = rt::postgres::CheckServer(bad);
    EXPECT_FALSE(why.empty()) << bad;
    EXPECT_EQ(why.find("s3cret"), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace keyed_test
