#include "runtime/postgres/server_connection.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <poll.h>

#include "runtime/core/error_state.h"
#include "runtime/postgres/share_locks.h"

namespace rt::postgres {
namespace {

std::mutex serverMutex;
std::string server;  // guarded by serverMutex

std::atomic<int> replyWaitMs{kReplyWaitSeconds * 1000};

// One line: libpq's messages end in a newline and may continue on tab-indented lines.
std::string OneLine(const char* text) {
  std::string line;
  for (const char* p = text ? text : ""; *p; ++p) {
    char c = *p == '\n' || *p == '\t' ? ' ' : *p;
    if (c == ' ' && (line.empty() || line.back() == ' ')) continue;
    line += c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The passwords a connection text may carry, as written: a URI's after the
// user ("postgresql://clerk:PASSWORD@host") and any password= value, quoted
// or not, in keyword form or a URI's query. Found without parsing, because
// libpq quotes the text it cannot parse back in its message.
std::vector<std::string> Passwords(const std::string& connection) {
  std::vector<std::string> found;
  const auto scheme = connection.find("://");
  if (scheme != std::string::npos) {
    // The user part ends at the first '@' before any '/', as libpq reads it.
    const auto at = connection.find_first_of("@/", scheme + 3);
    const auto colon = connection.find(':', scheme + 3);
    if (at != std::string::npos && connection[at] == '@' && colon < at)
      found.push_back(connection.substr(colon + 1, at - colon - 1));
  }
  for (auto key = connection.find("password"); key != std::string::npos;
       key = connection.find("password", key + 1)) {
    auto at = connection.find_first_not_of(" \t", key + 8);
    if (at == std::string::npos || connection[at] != '=') continue;
    at = connection.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos) continue;
    const bool quoted = connection[at] == '\'';
    const auto end = connection.find_first_of(quoted ? "'" : " \t&", at + 1);
    found.push_back(connection.substr(at + quoted, end == std::string::npos
                                                        ? std::string::npos
                                                        : end - at - quoted));
  }
  return found;
}

// `text` with every password of `connection` in it blanked out.
std::string WithoutPasswords(std::string text, const std::string& connection) {
  for (const std::string& password : Passwords(connection)) {
    if (password.empty()) continue;
    for (auto at = text.find(password); at != std::string::npos; at = text.find(password, at + 3))
      text.replace(at, password.size(), "***");
  }
  return text;
}

// Connects with our defaults under the connection's own settings: a connection
// string or URI that gives connect_timeout, a keepalive setting or
// tcp_user_timeout keeps its own (the defaults stand before it), and every
// other libpq convention (PGHOST, ~/.pgpass, service files) applies as libpq
// applies it. The keepalives let a read that waits for a server gone from
// the network end (TCP connections only; a Unix socket has no use for them).
PGconn* Connect(const std::string& connection) {
  const std::string timeout = std::to_string(kConnectTimeoutSeconds);
  const bool envTimeout = std::getenv("PGCONNECT_TIMEOUT") != nullptr;
  const char* keys[] = {"connect_timeout", "keepalives_idle", "keepalives_interval",
                        "keepalives_count", "tcp_user_timeout", "application_name",
                        "dbname", "client_encoding", nullptr};
  const char* values[] = {envTimeout ? nullptr : timeout.c_str(),
                          kKeepalivesIdle,
                          kKeepalivesInterval,
                          kKeepalivesCount,
                          kTcpUserTimeoutMs,
                          "veltrane",
                          connection.c_str(),
                          "UTF8",
                          nullptr};
  return PQconnectdbParams(keys, values, 1);
}

// Asks the server to cancel the request in flight. libpq makes the cancel's
// own connection without a time limit (a host gone from the network holds
// it for minutes), so a detached thread sends it and owns what it needs.
void SendCancel(PGconn* conn) {
  PGcancel* cancel = conn ? PQgetCancel(conn) : nullptr;
  if (!cancel) return;
  std::thread([cancel] {
    char why[256];
    PQcancel(cancel, why, sizeof why);
    PQfreeCancel(cancel);
  }).detach();
}

// The text of a request given up after `milliseconds` without an answer.
std::string NoAnswer(int milliseconds, const std::string& outcome) {
  return "no answer from the server within " + std::to_string((milliseconds + 999) / 1000) +
         " s: " + outcome;
}

// Whether a statement run outside a transaction leaves the table locks kept
// since the last commit (see TryTableLock): the next transaction's BEGIN and
// a change of the lock wait come between a commit and that transaction.
bool KeepsBridge(const std::string& sql) {
  return sql == "BEGIN" || sql.starts_with("SELECT set_config('lock_timeout'");
}

std::string TableLockCall(const char* function) {
  return std::string("SELECT ") + function + "(" + std::to_string(kTransactionLockSpace) +
         ", hashtext($1))";
}

std::string WhereOf(PGconn* conn) {
  const char* host = conn ? PQhost(conn) : nullptr;
  const char* db = conn ? PQdb(conn) : nullptr;
  return std::string(" (host ") + (host && *host ? host : "default") + ", database " +
         (db && *db ? db : "default") + ")";
}

// Transaction numbers, unique in the process: a handle that outlives its
// connection never mistakes a later connection's transaction for its own.
std::uint64_t NextTransaction() {
  static std::atomic<std::uint64_t> next{1};
  return ++next;
}

}  // namespace

void SetReplyWaitForTests(int milliseconds) {
  replyWaitMs = milliseconds > 0 ? milliseconds : kReplyWaitSeconds * 1000;
}

void SetServer(std::string connection) {
  std::lock_guard lock(serverMutex);
  server = std::move(connection);
}

std::string Server() {
  std::lock_guard lock(serverMutex);
  return server;
}

std::string Shown(const std::string& connection) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(connection.c_str(), &error);
  PQfreemem(error);
  if (!options) return "(a connection string that does not parse)";
  std::string shown;
  for (PQconninfoOption* o = options; o->keyword; ++o) {
    if (!o->val || std::strcmp(o->keyword, "password") == 0) continue;
    std::string value = o->val;
    bool plain = !value.empty() && value.find_first_of(" '\\") == std::string::npos;
    if (!plain) {
      std::string quoted = "'";
      for (char c : value) {
        if (c == '\'' || c == '\\') quoted += '\\';
        quoted += c;
      }
      value = quoted + "'";
    }
    if (!shown.empty()) shown += ' ';
    shown += o->keyword;
    shown += '=';
    shown += value;
  }
  PQconninfoFree(options);
  return shown.empty() ? "(libpq's defaults)" : shown;
}

std::string CheckServer(const std::string& connection) {
  char* parseError = nullptr;
  PQconninfoOption* options = PQconninfoParse(connection.c_str(), &parseError);
  if (!options) {
    // libpq quotes the piece it could not parse, which may be a password:
    // every quoted piece is left out.
    std::string why = WithoutPasswords(OneLine(parseError), connection);
    for (std::size_t open = why.find('"'); open != std::string::npos;) {
      const std::size_t close = why.find('"', open + 1);
      if (close == std::string::npos) {
        why.replace(open + 1, std::string::npos, "...\"");
        break;
      }
      why.replace(open + 1, close - open - 1, "...");
      open = why.find('"', open + 5);
    }
    PQfreemem(parseError);
    return "the database connection does not parse: " + why;
  }
  PQconninfoFree(options);
  PGconn* conn = Connect(connection);
  std::string why;
  if (!conn || PQstatus(conn) != CONNECTION_OK)
    why = "cannot connect to the database server: " +
          WithoutPasswords(OneLine(conn ? PQerrorMessage(conn) : ""), connection) + WhereOf(conn);
  PQfinish(conn);
  return why;
}

Result& Result::operator=(Result&& other) noexcept {
  if (this != &other) {
    PQclear(result_);
    result_ = other.result_;
    other.result_ = nullptr;
  }
  return *this;
}

std::int64_t Result::Affected() const {
  const char* tuples = result_ ? PQcmdTuples(result_) : "";
  return *tuples ? std::atoll(tuples) : 0;
}

std::shared_ptr<Connection> Connection::ForThread(int& code, std::string& error) {
  thread_local std::weak_ptr<Connection> current;
  if (auto live = current.lock()) {
    code = kNoError;
    return live;
  }
  std::shared_ptr<Connection> made(new Connection());
  made->conn_ = Connect(Server());
  made->where_ = WhereOf(made->conn_);
  if (!made->conn_ || PQstatus(made->conn_) != CONNECTION_OK) {
    error = "cannot connect to the database server: " +
            WithoutPasswords(OneLine(made->conn_ ? PQerrorMessage(made->conn_) : ""), Server()) +
            made->where_;
    code = kFileNotFound;
    return nullptr;
  }
  made->Settle();
  current = made;
  code = kNoError;
  return made;
}

// Keyset pages are read in index order, never sorted whole (enable_sort off).
// The server estimates the rows past a page's place poorly (a row comparison)
// and, guessing few, would read every one of them and sort them for each page,
// which makes a walk quadratic; the key's index gives the order and stops at
// the page's end. A statement that must sort (a view in an order no index
// has) still does. The cost the server then adds to any sort would make it
// compile every such statement (jit), tens of milliseconds each: off too,
// as no statement of the driver runs long enough to gain from it.
// Statements are prepared once and run many times over with other values (a
// keyset page from wherever the walk stands): planned for the values at hand,
// a page in the key's last company was estimated at one row and read by
// scanning the whole table; the generic plan walks the key's index.
void Connection::Settle() {
  const char* settings =
      "SET enable_sort = off; SET jit = off; SET plan_cache_mode = force_generic_plan";
  if (!PQsendQuery(conn_, settings)) return;
  Wait wait = StartWait();
  Result ignored;
  TakeResults(wait, ignored);
}

Connection::Wait Connection::StartWait(bool commit) const {
  Wait wait;
  wait.Commit = commit;
  if (patient_) {
    wait.Ms = -1;
    wait.Deadline = std::chrono::steady_clock::time_point::max();
  } else {
    wait.Ms = replyWaitMs + std::max(lockTimeoutMs_, 0);
    wait.Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait.Ms);
  }
  return wait;
}

bool Connection::NextResult(Wait& wait, PGresult*& result) {
  result = nullptr;
  while (PQisBusy(conn_)) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= wait.Deadline) {
      if (wait.Cancelled) return Abandon(wait), false;
      // A server that is only slow answers the cancel at once (the request
      // fails, the connection stays); a stalled one gets as long again, at
      // most 5 s, before the connection is given up.
      SendCancel(conn_);
      wait.Cancelled = true;
      wait.Deadline = now + std::chrono::milliseconds(std::min<int>(replyWaitMs, 5000));
      continue;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(wait.Deadline - now).count() + 1;
    pollfd ready{PQsocket(conn_), POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(std::min<long long>(left, 1000))) < 0 && errno != EINTR)
      break;
    if (!PQconsumeInput(conn_)) break;  // the connection broke: PQgetResult says so
  }
  result = PQgetResult(conn_);
  return true;
}

bool Connection::TakeResults(Wait& wait, Result& result) {
  Result last;
  for (;;) {
    PGresult* got = nullptr;
    if (!NextResult(wait, got)) return false;
    if (!got) break;
    last = Result(got);
  }
  result = std::move(last);
  return true;
}

// The connection may still carry the request: closing it is the one way to
// stop waiting. The server then never sees a COMMIT that was not sent, and
// rolls the open transaction back once it notices; a COMMIT already sent
// may have been carried out, or not.
int Connection::Abandon(const Wait& wait) {
  std::string what =
      wait.Commit ? "whether the transaction was committed is not known"
      : began_    ? "nothing of the open transaction was committed"
                  : "whether the request took effect is not known";
  error_ = NoAnswer(wait.Ms, "the connection was closed, and " + what) + where_;
  state_.clear();
  unknownCommit_ = wait.Commit;
  PQfinish(conn_);
  conn_ = nullptr;
  lost_ = true;
  prepared_.clear();
  lockTimeoutMs_ = -1;
  bridged_.clear();  // session locks end with the session
  return kBadRequest;
}

int Connection::Reconnect() {
  if (conn_) {
    PQreset(conn_);
  } else {
    conn_ = Connect(Server());
  }
  if (PQstatus(conn_) != CONNECTION_OK) return Lost(OneLine(PQerrorMessage(conn_)));
  lost_ = false;
  unknownCommit_ = false;
  prepared_.clear();
  lockTimeoutMs_ = -1;
  bridged_.clear();
  Settle();
  return lost_ ? kBadRequest : kNoError;
}

Connection::~Connection() { PQfinish(conn_); }

// A privilege the server refuses (42501) is not mapped to 5: that code's
// messages show only "Access Denied", while 90 shows the driver's text, so
// "permission denied for table ..." reaches the operator. A role that may not
// write at all is refused at open with 5 (see keyed_driver.cpp, LOCKS).
int RuntimeCode(const std::string& state) {
  if (state == "23505") return kDuplicateKey;
  if (state == "55P03" || state == "40P01" || state == "40001") return kRecordHeld;
  if (state == "42P01") return kFileNotFound;
  return kBadRequest;
}

int Connection::Lost(const std::string& why) {
  lost_ = true;
  state_.clear();
  error_ = why + where_;
  return kBadRequest;
}

int Connection::Failed(PGresult* result, const Wait* wait) {
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  state_ = state ? state : "";
  const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  error_ = OneLine(primary ? primary : PQerrorMessage(conn_)) + where_;
  if (wait && wait->Cancelled) error_ = NoAnswer(wait->Ms, "the request was cancelled") + where_;
  if (PQstatus(conn_) != CONNECTION_OK || state_.starts_with("08") || state_.starts_with("57P")) {
    lost_ = true;
    return kBadRequest;
  }
  // The server refuses everything after a failed statement until the
  // transaction ends: the transaction is lost as a whole.
  if (began_) lost_ = true;
  return RuntimeCode(state_);
}

int Connection::Prepared(const std::string& sql, std::string& name) {
  auto found = prepared_.find(sql);
  if (found != prepared_.end()) {
    name = found->second;
    return kNoError;
  }
  name = "v" + std::to_string(prepared_.size() + 1);
  Wait wait = StartWait();
  Result made;
  if (!PQsendPrepare(conn_, name.c_str(), sql.c_str(), 0, nullptr)) return Failed(nullptr);
  if (!TakeResults(wait, made)) return kBadRequest;
  if (PQresultStatus(made.get()) != PGRES_COMMAND_OK) return Failed(made.get(), &wait);
  prepared_.emplace(sql, name);
  return kNoError;
}

int Connection::RunKeepingPending(const std::string& sql, const Params& params, Result& result) {
  if (lost_) {
    if (began_) {
      error_ = std::string(kLostTransaction) + where_;
      return kBadRequest;
    }
    // Outside a transaction a lost connection is tried again once: nothing
    // of ours was pending on it.
    if (int code = Reconnect()) return code;
  }
  if (!began_ && !bridged_.empty() && !KeepsBridge(sql)) ReleaseBridged();
  std::string name;
  if (int code = Prepared(sql, name)) return code;
  std::vector<const char*> values;
  for (const auto& p : params) values.push_back(p.c_str());
  Wait wait = StartWait(sql == "COMMIT");
  if (!PQsendQueryPrepared(conn_, name.c_str(), static_cast<int>(values.size()), values.data(),
                           nullptr, nullptr, 0))
    return Failed(nullptr);
  if (!TakeResults(wait, result)) return kBadRequest;
  auto status = PQresultStatus(result.get());
  if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) return kNoError;
  return Failed(result.get(), &wait);
}

int Connection::Run(const std::string& sql, const Params& params, Result& result) {
  if (int code = ApplyPending()) return code;
  return RunKeepingPending(sql, params, result);
}

int Connection::Exec(const std::string& sql) {
  Result result;
  return RunKeepingPending(sql, {}, result);
}

int Connection::RunGuarded(const std::string& sql, const Params& params, Result& result) {
  if (!began_ || lost_) return Run(sql, params, result);
  if (int code = ApplyPending()) return code;
  std::string name;
  if (int code = Prepared(sql, name)) return code;
  std::vector<const char*> values;
  for (const auto& p : params) values.push_back(p.c_str());
  // SAVEPOINT, the write and RELEASE go out together and come back together.
  if (!PQenterPipelineMode(conn_)) return Lost(OneLine(PQerrorMessage(conn_)));
  PQsendQueryParams(conn_, "SAVEPOINT veltrane_write", 0, nullptr, nullptr, nullptr, nullptr, 0);
  PQsendQueryPrepared(conn_, name.c_str(), static_cast<int>(values.size()), values.data(),
                      nullptr, nullptr, 0);
  PQsendQueryParams(conn_, "RELEASE SAVEPOINT veltrane_write", 0, nullptr, nullptr, nullptr,
                    nullptr, 0);
  PQpipelineSync(conn_);
  Wait wait = StartWait();
  int code = kNoError;
  bool broken = false;
  PGresult* raw = nullptr;
  for (int query = 0; query < 3; ++query) {
    if (!NextResult(wait, raw)) return kBadRequest;
    Result got(raw);
    if (!got.get()) {
      broken = true;
      break;
    }
    auto status = PQresultStatus(got.get());
    if (query == 1) {
      if (status == PGRES_FATAL_ERROR) {
        const char* state = PQresultErrorField(got.get(), PG_DIAG_SQLSTATE);
        const char* primary = PQresultErrorField(got.get(), PG_DIAG_MESSAGE_PRIMARY);
        state_ = state ? state : "";
        error_ = OneLine(primary ? primary : PQerrorMessage(conn_)) + where_;
        code = RuntimeCode(state_);
      }
      result = std::move(got);
    } else if (status == PGRES_FATAL_ERROR && code == kNoError) {
      code = Failed(got.get());
    }
    for (;;) {
      if (!NextResult(wait, raw)) return kBadRequest;
      if (!raw) break;
      PQclear(raw);
    }
  }
  for (;;) {  // up to the sync
    if (!NextResult(wait, raw)) return kBadRequest;
    Result got(raw);
    if (!got.get() || PQresultStatus(got.get()) == PGRES_PIPELINE_SYNC) break;
  }
  PQexitPipelineMode(conn_);
  if (broken || PQstatus(conn_) != CONNECTION_OK) return Lost(OneLine(PQerrorMessage(conn_)));
  if (code != kNoError && wait.Cancelled)
    error_ = NoAnswer(wait.Ms, "the request was cancelled") + where_;
  if (code != kNoError && !lost_ && Exec("ROLLBACK TO SAVEPOINT veltrane_write") != kNoError)
    lost_ = true;
  return code;
}

void Connection::QueueDelete(const std::string& table, std::int64_t number) {
  auto& pending = pending_[table];
  if (pending.Contains(number)) return;
  // Sent in record-number order: neighbours in the table's own order.
  pending.Add(number, OrderKey().Int(number).Take());
  ++pendingCount_;
}

bool Connection::IsPending(const std::string& table, std::int64_t number) const {
  auto found = pending_.find(table);
  return found != pending_.end() && found->second.Contains(number);
}

bool Connection::PendingFull() const {
  for (const auto& [table, pending] : pending_)
    if (pending.Full()) return true;
  return false;
}

// One statement per chunk: the numbers go as one array parameter.
int Connection::Apply(const std::string& table, std::vector<std::int64_t>& numbers) {
  for (std::size_t from = 0; from < numbers.size(); from += kDeleteChunk) {
    std::string list = "{";
    for (std::size_t i = from; i < numbers.size() && i < from + kDeleteChunk; ++i) {
      if (i > from) list += ',';
      list += std::to_string(numbers[i]);
    }
    list += '}';
    Result result;
    if (int code = RunKeepingPending(
            "DELETE FROM " + table + " WHERE veltrane_record = ANY($1::bigint[])", {list}, result))
      return code;
  }
  return kNoError;
}

int Connection::ApplyPending() {
  if (pendingCount_ == 0) return kNoError;
  auto pending = std::move(pending_);
  pending_.clear();
  pendingCount_ = 0;
  for (auto& [table, deletes] : pending) {
    auto numbers = deletes.InOrder();
    if (int code = Apply(table, numbers)) return code;
  }
  return kNoError;
}

void Connection::Listen(const std::string& table, TableListener* listener) {
  listeners_[table].push_back(listener);
}

void Connection::Unlisten(const std::string& table, TableListener* listener) {
  auto& list = listeners_[table];
  list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}

void Connection::NotifyDeleted(const std::string& table, std::int64_t number) {
  for (auto* l : listeners_[table]) l->RecordDeleted(number);
}

void Connection::NotifyChanged(const std::string& table) {
  for (auto* l : listeners_[table]) l->RecordsChanged();
}

void Connection::DropPagesReadAhead() {
  for (auto& [table, listeners] : listeners_)
    for (auto* l : listeners) l->RecordsChanged();
}

int Connection::Begin(bool snapshot) {
  if (began_) return kNoError;
  if (int code = Exec(snapshot ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN"))
    return code;
  began_ = true;
  snapshot_ = snapshot;
  transaction_ = NextTransaction();
  DropPagesReadAhead();
  return kNoError;
}

int Connection::Commit() {
  if (!began_) return kNoError;
  if (lost_) {
    error_ = std::string(kLostTransaction) + where_;
    return kBadRequest;
  }
  if (int code = ApplyPending()) return code;
  Result result;
  int code = RunKeepingPending("COMMIT", {}, result);
  // A transaction the server had already failed answers COMMIT with ROLLBACK.
  if (code == kNoError && std::strcmp(PQcmdStatus(result.get()), "ROLLBACK") == 0) {
    error_ = std::string(kLostTransaction) + where_;
    lost_ = true;
    return kBadRequest;
  }
  if (code != kNoError) return code;
  began_ = false;
  transaction_ = NextTransaction();
  DropPagesReadAhead();
  return kNoError;
}

int Connection::Rollback() {
  if (!began_) return kNoError;
  pending_.clear();
  pendingCount_ = 0;
  began_ = false;
  transaction_ = NextTransaction();
  DropPagesReadAhead();
  lockTimeoutMs_ = -1;  // a setting made inside the transaction goes with it
  // A connection that is gone took its transaction with it; the next
  // statement connects again. A commit that went unanswered is not rolled
  // back by this: its outcome stays unknown, and the rollback says so.
  if (PQstatus(conn_) != CONNECTION_OK) {
    if (!unknownCommit_) return kNoError;
    unknownCommit_ = false;
    return kBadRequest;
  }
  lost_ = false;
  int code = Exec("ROLLBACK");
  // A ROLLBACK the server did not answer closed the connection, which ends
  // the transaction just as well: nothing of it was committed.
  if (code != kNoError && !conn_) return kNoError;
  // The run of transactions ends here: the table locks kept between them go.
  if (code == kNoError) ReleaseBridged();
  return code;
}

int Connection::TryTableLock(const std::string& name, bool& taken) {
  taken = false;
  Result result;
  if (int code = RunKeepingPending(TableLockCall("pg_try_advisory_xact_lock"), {name}, result))
    return code;
  taken = result.Value(0, 0)[0] == 't';
  if (!taken || std::find(bridged_.begin(), bridged_.end(), name) != bridged_.end())
    return kNoError;
  // The same lock at session level, which a commit leaves in place: this
  // session holds the lock already, so this never waits.
  Result held;
  if (int code = RunKeepingPending(TableLockCall("pg_advisory_lock"), {name}, held)) return code;
  bridged_.push_back(name);
  return kNoError;
}

void Connection::ReleaseBridged() {
  auto names = std::move(bridged_);
  bridged_.clear();
  for (const auto& name : names) {
    Result undo;
    RunKeepingPending(TableLockCall("pg_advisory_unlock"), {name}, undo);
  }
}

int Connection::SetLockTimeout(int milliseconds) {
  if (milliseconds == lockTimeoutMs_ || lost_) return kNoError;
  Result result;
  int code = RunKeepingPending("SELECT set_config('lock_timeout', $1, false)",
                               {std::to_string(milliseconds)}, result);
  if (code == kNoError) lockTimeoutMs_ = milliseconds;
  return code;
}

}  // namespace rt::postgres
