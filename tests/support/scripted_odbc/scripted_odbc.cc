// A scripted ODBC driver for the tests, loaded by the real driver manager through
// the tests' own odbcinst.ini. It has no database: it answers as a rules file says,
// for what no server at hand produces (other databases' native codes, warnings,
// SQL_NO_DATA, long messages, a statement handle that cannot be had), and it
// writes down every call it receives so that a test can see what was sent.
//
// Its data source names two files (odbc.ini keys):
//   Rules    read at SQLConnect; one rule a line, fields separated by tabs
//            (line_format.h), "#" lines and blank lines ignored:
//              KIND TIMES TEXT RC NATIVE STATE MESSAGE
//            KIND is "connect" (the answer of SQLConnect), "alloc-stmt" (of allocating
//            a statement handle), "exact" (of executing the text TEXT) or "prefix" (of
//            executing a text that begins with TEXT); TEXT is empty for the first two.
//            KIND "dead-after-failure" (other fields ignored) makes the connection
//            report itself dead (SQL_ATTR_CONNECTION_DEAD) once a statement failed.
//            KIND "results" gives the statement TEXT (exactly) RC further result
//            sets, which SQLMoreResults steps through; with a STATE, the step after
//            the last one fails with that diagnostic (a procedure failing midway).
//            Such a statement, and one that begins with SELECT, has a column
//            (SQLNumResultCols) until its last result set has been stepped past.
//            KIND "value" gives the query TEXT (exactly) one row of one column
//            whose value is RC (SQLFetch, SQLGetData as a number or its text).
//            KIND "end-tran" answers SQLEndTran when TEXT is "COMMIT" or "ROLLBACK";
//            KIND "autocommit-off" (TEXT empty) switching autocommit off.
//            RC is a return code (0, 1, 100, -1, ...); STATE empty means no diagnostic
//            record. TIMES 0 lets the rule answer every time; N the first N times on
//            one connection, after which later rules answer. The first rule that
//            answers wins; what no rule answers succeeds.
//   Journal  appended to, one line per call, fields separated by tabs:
//              SQLConnect DSN USER PASSWORD / SQLDriverConnect STRING / SQLDisconnect / SQLAllocHandle STMT [failed] /
//              SQLFreeHandle STMT|DBC|ENV / SQLExecDirect TEXT / SQLPrepare TEXT /
//              SQLBindParameter N / SQLExecute TEXT VALUE... / SQLRowCount /
//              SQLMoreResults / SQLFreeStmt CLOSE|UNBIND|RESET / SQLEndTran COMMIT|ROLLBACK /
//              SQLSetConnectAttr AUTOCOMMIT ON|OFF
//            A bound value is written as its decimal (numbers) or between single
//            quotes (texts). The diagnostic and information calls, which the driver
//            manager makes on its own, are not journaled; nor are the calls before
//            SQLConnect, when the journal is not yet known.
#include <sql.h>
#include <sqlext.h>
#include <odbcinst.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "line_format.h"

// A connection string names the two files itself ("Rules=...;Journal=..."), and a
// connect answer's MESSAGE may repeat it where it says "{in}", as some drivers do.

namespace {

struct Diag {
  bool present = false;
  SQLINTEGER native = 0;
  std::string state;
  std::string message;
};

struct Answer {
  SQLRETURN rc = SQL_SUCCESS;
  Diag diag;
};

struct Rule {
  std::string kind;
  int remaining = 0;  // 0: unlimited
  std::string text;
  Answer answer;
};

struct Env {
  std::string journal;
  Diag diag;
};

struct Dbc {
  Env* env = nullptr;
  std::string journal;
  std::vector<Rule> rules;
  Diag diag;
  bool dead = false;
};

struct Parameter {
  SQLSMALLINT cType = SQL_C_CHAR;
  SQLPOINTER value = nullptr;
  SQLLEN* length = nullptr;
};

struct Stmt {
  Dbc* dbc = nullptr;
  std::string prepared;
  std::map<SQLUSMALLINT, Parameter> parameters;
  SQLLEN rows = -1;
  Diag diag;
  bool columns = false;     // the current result has columns: a SELECT, or a statement with further result sets
  int pendingResults = 0;   // result sets after the current one
  Diag resultsFailure;      // the answer of the step after the last one, when present
  bool rowPending = false;  // a "value" rule's row is still to be fetched
  bool rowFetched = false;
  SQLINTEGER rowValue = 0;
};

void Journal(const std::string& path, const std::vector<std::string>& fields) {
  if (path.empty()) return;
  if (std::FILE* file = std::fopen(path.c_str(), "ab")) {
    const std::string line = scripted_odbc::JoinFields(fields) + "\n";
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
  }
}

std::string Text(SQLCHAR* text, SQLINTEGER length) {
  if (text == nullptr) return std::string();
  const char* chars = reinterpret_cast<const char*>(text);
  return length == SQL_NTS ? std::string(chars) : std::string(chars, static_cast<size_t>(length));
}

std::string DsnValue(const std::string& dsn, const char* key) {
  char value[4096] = {};
  SQLGetPrivateProfileString(dsn.c_str(), key, "", value, sizeof value, "odbc.ini");
  return value;
}

std::vector<Rule> ReadRules(const std::string& path) {
  std::vector<Rule> rules;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = scripted_odbc::SplitFields(line);
    if (fields.size() < 4) continue;
    Rule rule;
    rule.kind = fields[0];
    rule.remaining = std::atoi(fields[1].c_str());
    rule.text = fields[2];
    rule.answer.rc = static_cast<SQLRETURN>(std::atoi(fields[3].c_str()));
    if (fields.size() >= 6 && !fields[5].empty()) {
      rule.answer.diag.present = true;
      rule.answer.diag.native = static_cast<SQLINTEGER>(std::atol(fields[4].c_str()));
      rule.answer.diag.state = fields[5];
      rule.answer.diag.message = fields.size() >= 7 ? fields[6] : std::string();
    }
    rules.push_back(rule);
  }
  return rules;
}

// The answer of the first rule of `kind` (connect, alloc-stmt) or, for a
// statement, of the first exact or prefix rule that matches `text`.
Answer Consult(Dbc* dbc, const std::string& kind, const std::string& text = std::string()) {
  for (Rule& rule : dbc->rules) {
    const bool matches = kind == "statement"
                             ? (rule.kind == "exact" && text == rule.text) ||
                                   (rule.kind == "prefix" && text.compare(0, rule.text.size(), rule.text) == 0)
                             : rule.kind == kind;
    if (!matches || rule.remaining < 0) continue;
    if (rule.remaining > 0 && --rule.remaining == 0) rule.remaining = -1;
    return rule.answer;
  }
  return Answer();
}

Diag* DiagOf(SQLSMALLINT type, SQLHANDLE handle) {
  if (handle == nullptr) return nullptr;
  switch (type) {
    case SQL_HANDLE_ENV:
      return &static_cast<Env*>(handle)->diag;
    case SQL_HANDLE_DBC:
      return &static_cast<Dbc*>(handle)->diag;
    case SQL_HANDLE_STMT:
      return &static_cast<Stmt*>(handle)->diag;
    default:
      return nullptr;
  }
}

// Copies `value` into a buffer of `size` bytes as a terminated text; reports the
// whole length and SQL_SUCCESS_WITH_INFO when it had to be cut.
SQLRETURN PutText(const std::string& value, SQLPOINTER buffer, SQLLEN size, SQLSMALLINT* length) {
  if (length != nullptr) *length = static_cast<SQLSMALLINT>(value.size());
  if (buffer == nullptr || size <= 0) return SQL_SUCCESS;
  const size_t copied = value.size() < static_cast<size_t>(size) ? value.size() : static_cast<size_t>(size) - 1;
  std::memcpy(buffer, value.data(), copied);
  static_cast<char*>(buffer)[copied] = '\0';
  return copied < value.size() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

std::string BoundValue(const Parameter& parameter) {
  if (parameter.value == nullptr) return "NULL";
  switch (parameter.cType) {
    case SQL_C_SLONG:
    case SQL_C_LONG:
      return std::to_string(*static_cast<SQLINTEGER*>(parameter.value));
    case SQL_C_CHAR: {
      const char* chars = static_cast<const char*>(parameter.value);
      const SQLLEN length = parameter.length != nullptr ? *parameter.length : SQL_NTS;
      if (length == SQL_NULL_DATA) return "NULL";
      return "'" + (length == SQL_NTS ? std::string(chars) : std::string(chars, static_cast<size_t>(length))) + "'";
    }
    default:
      return "?";
  }
}

// Runs `text` against the rules and leaves the answer on the statement.
SQLRETURN Run(Stmt* stmt, const std::string& text) {
  const Answer answer = Consult(stmt->dbc, "statement", text);
  stmt->diag = answer.diag;
  stmt->rows = answer.rc == SQL_SUCCESS || answer.rc == SQL_SUCCESS_WITH_INFO ? 1 : 0;
  stmt->pendingResults = 0;
  stmt->resultsFailure = Diag();
  stmt->rowPending = stmt->rowFetched = false;
  for (const Rule& rule : stmt->dbc->rules) {
    if (SQL_SUCCEEDED(answer.rc) && rule.kind == "value" && rule.text == text && !stmt->rowPending) {
      stmt->rowPending = true;
      stmt->rowValue = rule.answer.rc;
    }
    if (answer.rc == SQL_ERROR && rule.kind == "dead-after-failure") stmt->dbc->dead = true;
    if (SQL_SUCCEEDED(answer.rc) && rule.kind == "results" && rule.text == text && stmt->pendingResults == 0) {
      stmt->pendingResults = rule.answer.rc;
      stmt->resultsFailure = rule.answer.diag;
    }
  }
  stmt->columns = SQL_SUCCEEDED(answer.rc) &&
                  (stmt->pendingResults > 0 || stmt->resultsFailure.present || text.rfind("SELECT", 0) == 0);
  return answer.rc;
}

const char* FreeStmtOption(SQLUSMALLINT option) {
  switch (option) {
    case SQL_CLOSE:
      return "CLOSE";
    case SQL_UNBIND:
      return "UNBIND";
    case SQL_RESET_PARAMS:
      return "RESET";
    default:
      return "?";
  }
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  switch (type) {
    case SQL_HANDLE_ENV:
      *output = new Env;
      return SQL_SUCCESS;
    case SQL_HANDLE_DBC: {
      Dbc* dbc = new Dbc;
      dbc->env = static_cast<Env*>(input);
      *output = dbc;
      return SQL_SUCCESS;
    }
    case SQL_HANDLE_STMT: {
      Dbc* dbc = static_cast<Dbc*>(input);
      const Answer answer = Consult(dbc, "alloc-stmt");
      if (!SQL_SUCCEEDED(answer.rc)) {
        dbc->diag = answer.diag;
        *output = SQL_NULL_HSTMT;
        Journal(dbc->journal, {"SQLAllocHandle", "STMT", "failed"});
        return answer.rc;
      }
      Stmt* stmt = new Stmt;
      stmt->dbc = dbc;
      *output = stmt;
      Journal(dbc->journal, {"SQLAllocHandle", "STMT"});
      return SQL_SUCCESS;
    }
    default:
      return SQL_ERROR;
  }
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  switch (type) {
    case SQL_HANDLE_ENV: {
      Env* env = static_cast<Env*>(handle);
      Journal(env->journal, {"SQLFreeHandle", "ENV"});
      delete env;
      return SQL_SUCCESS;
    }
    case SQL_HANDLE_DBC: {
      Dbc* dbc = static_cast<Dbc*>(handle);
      Journal(dbc->journal, {"SQLFreeHandle", "DBC"});
      delete dbc;
      return SQL_SUCCESS;
    }
    case SQL_HANDLE_STMT: {
      Stmt* stmt = static_cast<Stmt*>(handle);
      Journal(stmt->dbc->journal, {"SQLFreeHandle", "STMT"});
      delete stmt;
      return SQL_SUCCESS;
    }
    default:
      return SQL_INVALID_HANDLE;
  }
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT handle, SQLUSMALLINT option) {
  Stmt* stmt = static_cast<Stmt*>(handle);
  Journal(stmt->dbc->journal, {"SQLFreeStmt", FreeStmtOption(option)});
  if (option == SQL_CLOSE) {
    stmt->columns = false;
    stmt->pendingResults = 0;
    stmt->resultsFailure = Diag();
  }
  if (option == SQL_RESET_PARAMS) stmt->parameters.clear();
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT handle) {
  Stmt* stmt = static_cast<Stmt*>(handle);
  Journal(stmt->dbc->journal, {"SQLMoreResults"});
  if (stmt->pendingResults > 0) {
    --stmt->pendingResults;
    return SQL_SUCCESS;
  }
  stmt->columns = false;
  if (stmt->resultsFailure.present) {
    stmt->diag = stmt->resultsFailure;
    stmt->resultsFailure = Diag();
    return SQL_ERROR;
  }
  return SQL_NO_DATA;
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
  if (type != SQL_HANDLE_DBC) return SQL_ERROR;
  Dbc* dbc = static_cast<Dbc*>(handle);
  const std::string what = completion == SQL_COMMIT ? "COMMIT" : "ROLLBACK";
  Journal(dbc->journal, {"SQLEndTran", what});
  for (Rule& rule : dbc->rules) {
    if (rule.kind != "end-tran" || rule.text != what || rule.remaining < 0) continue;
    if (rule.remaining > 0 && --rule.remaining == 0) rule.remaining = -1;
    dbc->diag = rule.answer.diag;
    if (rule.answer.rc == SQL_ERROR)
      for (const Rule& dead : dbc->rules)
        if (dead.kind == "dead-after-failure") dbc->dead = true;
    return rule.answer.rc;
  }
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  Dbc* dbc = static_cast<Dbc*>(handle);
  if (attribute != SQL_ATTR_AUTOCOMMIT) return SQL_SUCCESS;
  const bool off = reinterpret_cast<SQLULEN>(value) == SQL_AUTOCOMMIT_OFF;
  Journal(dbc->journal, {"SQLSetConnectAttr", "AUTOCOMMIT", off ? "OFF" : "ON"});
  if (!off) return SQL_SUCCESS;
  const Answer answer = Consult(dbc, "autocommit-off");
  dbc->diag = answer.diag;
  return answer.rc;
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER, SQLINTEGER*) {
  if (attribute != SQL_ATTR_CONNECTION_DEAD) return SQL_ERROR;
  Dbc* dbc = static_cast<Dbc*>(handle);
  *static_cast<SQLUINTEGER*>(value) = dbc->dead ? SQL_CD_TRUE : SQL_CD_FALSE;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLConnect(SQLHDBC handle, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* user, SQLSMALLINT userLength,
                             SQLCHAR* password, SQLSMALLINT passwordLength) {
  Dbc* dbc = static_cast<Dbc*>(handle);
  const std::string name = Text(dsn, dsnLength);
  dbc->journal = DsnValue(name, "Journal");
  if (dbc->env != nullptr) dbc->env->journal = dbc->journal;
  dbc->rules = ReadRules(DsnValue(name, "Rules"));
  Journal(dbc->journal, {"SQLConnect", name, Text(user, userLength), Text(password, passwordLength)});
  const Answer answer = Consult(dbc, "connect");
  dbc->diag = answer.diag;
  return answer.rc;
}

// The value of `key` in a connection string of plain "KEY=VALUE;" attributes.
std::string AttributeValue(const std::string& text, const std::string& key) {
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    const std::string attribute = text.substr(at, end - at);
    if (attribute.compare(0, key.size() + 1, key + "=") == 0) return attribute.substr(key.size() + 1);
    at = end + 1;
  }
  return std::string();
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC handle, SQLHWND, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR*, SQLSMALLINT,
                                   SQLSMALLINT*, SQLUSMALLINT) {
  Dbc* dbc = static_cast<Dbc*>(handle);
  const std::string text = Text(in, inLength);
  dbc->journal = AttributeValue(text, "Journal");
  if (dbc->env != nullptr) dbc->env->journal = dbc->journal;
  dbc->rules = ReadRules(AttributeValue(text, "Rules"));
  Journal(dbc->journal, {"SQLDriverConnect", text});
  const Answer answer = Consult(dbc, "connect");
  dbc->diag = answer.diag;
  const size_t echo = dbc->diag.message.find("{in}");
  if (echo != std::string::npos) dbc->diag.message.replace(echo, 4, text);
  return answer.rc;
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC handle) {
  Journal(static_cast<Dbc*>(handle)->journal, {"SQLDisconnect"});
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT handle, SQLCHAR* text, SQLINTEGER length) {
  Stmt* stmt = static_cast<Stmt*>(handle);
  const std::string statement = Text(text, length);
  Journal(stmt->dbc->journal, {"SQLExecDirect", statement});
  return Run(stmt, statement);
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT handle, SQLCHAR* text, SQLINTEGER length) {
  Stmt* stmt = static_cast<Stmt*>(handle);
  stmt->prepared = Text(text, length);
  stmt->diag = Diag();
  Journal(stmt->dbc->journal, {"SQLPrepare", stmt->prepared});
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT handle, SQLUSMALLINT number, SQLSMALLINT, SQLSMALLINT cType, SQLSMALLINT,
                                   SQLULEN, SQLSMALLINT, SQLPOINTER value, SQLLEN, SQLLEN* length) {
  Stmt* stmt = static_cast<Stmt*>(handle);
  stmt->parameters[number] = Parameter{cType, value, length};
  Journal(stmt->dbc->journal, {"SQLBindParameter", std::to_string(number)});
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT handle) {
  Stmt* stmt = static_cast<Stmt*>(handle);
  std::vector<std::string> fields = {"SQLExecute", stmt->prepared};
  for (const auto& [number, parameter] : stmt->parameters) fields.push_back(BoundValue(parameter));
  Journal(stmt->dbc->journal, fields);
  return Run(stmt, stmt->prepared);
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT handle, SQLLEN* rows) {
  Stmt* stmt = static_cast<Stmt*>(handle);
  Journal(stmt->dbc->journal, {"SQLRowCount"});
  *rows = stmt->rows;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT handle, SQLSMALLINT* columns) {
  *columns = static_cast<Stmt*>(handle)->columns ? 1 : 0;
  return SQL_SUCCESS;
}

// A query of the scripted driver returns no row, unless a "value" rule gives it one.
SQLRETURN SQL_API SQLFetch(SQLHSTMT handle) {
  Stmt* stmt = static_cast<Stmt*>(handle);
  Journal(stmt->dbc->journal, {"SQLFetch"});
  if (!stmt->rowPending) return SQL_NO_DATA;
  stmt->rowPending = false;
  stmt->rowFetched = true;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER value, SQLLEN size,
                             SQLLEN* length) {
  Stmt* stmt = static_cast<Stmt*>(handle);
  if (!stmt->rowFetched || column != 1) return SQL_NO_DATA;
  if (type == SQL_C_SLONG || type == SQL_C_LONG) {
    *static_cast<SQLINTEGER*>(value) = stmt->rowValue;
    if (length != nullptr) *length = sizeof(SQLINTEGER);
    return SQL_SUCCESS;
  }
  if (type != SQL_C_CHAR) return SQL_ERROR;
  SQLSMALLINT written = 0;
  const SQLRETURN rc = PutText(std::to_string(stmt->rowValue), value, size, &written);
  if (length != nullptr) *length = written;
  return rc;
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* state,
                                SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT size, SQLSMALLINT* length) {
  const Diag* diag = DiagOf(type, handle);
  if (diag == nullptr) return SQL_INVALID_HANDLE;
  if (record != 1 || !diag->present) return SQL_NO_DATA;
  if (state != nullptr) PutText(diag->state, state, 6, nullptr);
  if (native != nullptr) *native = diag->native;
  return PutText(diag->message, message, size, length);
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                                  SQLPOINTER value, SQLSMALLINT size, SQLSMALLINT* length) {
  const Diag* diag = DiagOf(type, handle);
  if (diag == nullptr) return SQL_INVALID_HANDLE;
  if (record == 0) {
    if (field == SQL_DIAG_NUMBER) {
      *static_cast<SQLINTEGER*>(value) = diag->present ? 1 : 0;
      return SQL_SUCCESS;
    }
    return SQL_NO_DATA;
  }
  if (record != 1 || !diag->present) return SQL_NO_DATA;
  switch (field) {
    case SQL_DIAG_SQLSTATE:
      return PutText(diag->state, value, size, length);
    case SQL_DIAG_MESSAGE_TEXT:
      return PutText(diag->message, value, size, length);
    case SQL_DIAG_NATIVE:
      *static_cast<SQLINTEGER*>(value) = diag->native;
      return SQL_SUCCESS;
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
      return PutText("ODBC 3.0", value, size, length);
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
      return PutText("", value, size, length);
    case SQL_DIAG_ROW_NUMBER:
      *static_cast<SQLLEN*>(value) = SQL_NO_ROW_NUMBER;
      return SQL_SUCCESS;
    case SQL_DIAG_COLUMN_NUMBER:
      *static_cast<SQLINTEGER*>(value) = SQL_NO_COLUMN_NUMBER;
      return SQL_SUCCESS;
    default:
      return SQL_NO_DATA;
  }
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT size, SQLSMALLINT* length) {
  // The driver manager hands the driver's diagnostics through only to a driver
  // that says it speaks ODBC 3.
  if (type == SQL_DRIVER_ODBC_VER) return PutText("03.80", value, size, length);
  return SQL_ERROR;
}

}  // extern "C"
