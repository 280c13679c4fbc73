// Any bytes as a script, read with each type's forms: the reader ends, its line
// numbers never decrease, no statement text ended by ";" ends in one of
// "; \t\r\n" (another terminator takes only itself and the blanks after it),
// and it yields the same records as the plain reading of the rules.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "script/script_reader.h"
#include "whole_text_reader.h"

namespace {

using script_reference::Outcome;

// The reader reads files: each input is written to one file in a folder of its own.
class ScriptFile {
 public:
  ScriptFile() {
    std::string dir = (std::filesystem::temp_directory_path() / "tolvex-fuzz-reader-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) abort();
    dir_ = dir;
    path_ = dir + "/script.sql";
  }
  ~ScriptFile() { std::filesystem::remove_all(dir_); }
  const std::string& path() const { return path_; }

 private:
  std::filesystem::path dir_;
  std::string path_;
};

const std::string& ScriptPath() {
  static const ScriptFile file;
  return file.path();
}

[[noreturn]] void Fail(const char* what, const std::string& data) {
  std::fprintf(stderr, "script reader: %s for the script \"%s\"\n", what, script_reference::Printable(data).c_str());
  abort();
}

// Reads the script with the forms of `type`: the reader ends and its line numbers never
// decrease; with the forms every type shares, no statement text ended by ";" ends
// in one of "; \t\r\n" (a GO batch and a PL/SQL block keep their ";").
std::vector<Outcome> ReadAll(DbType type, const std::string& data) {
  CScriptReader reader;
  reader.SetDbType(type);
  if (!reader.Open(ScriptPath().c_str())) Fail("cannot open", data);
  std::vector<Outcome> outcomes;
  // Every record but the last consumes at least one line: more calls than bytes are a hang.
  for (size_t calls = 0;; ++calls) {
    if (calls > data.size() + 1) Fail("no end of the file", data);
    CScriptStatement* statement = nullptr;
    reader.NextStatement(&statement);
    if (!statement->complete && !statement->unterminated) break;
    if (!outcomes.empty() && statement->line < outcomes.back().line) Fail("a line number decreased", data);
    const std::string& text = statement->text.str();
    if (type == DbType::COMMON && statement->complete && statement->terminator == kDefaultTerminator && !text.empty() &&
        std::string_view("; \t\r\n").find(text.back()) != std::string_view::npos)
      Fail("a statement text ends in one of \"; \\t\\r\\n\"", data);
    std::vector<std::string> codes;
    for (const CString& code : statement->ignoreCodes) codes.push_back(code.str());
    outcomes.push_back(Outcome{statement->complete, statement->unterminated, statement->line, text, codes,
                               statement->terminator.str(), statement->abortOnError,
                               statement->complete ? statement->clientCommand.str() : std::string(),
                               statement->copyData.str(), statement->copyDataLine});
  }
  return outcomes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string data(reinterpret_cast<const char*>(bytes), size);
  std::FILE* file = std::fopen(ScriptPath().c_str(), "wb");
  if (file == nullptr || std::fwrite(data.data(), 1, data.size(), file) != data.size() || std::fclose(file) != 0)
    abort();
  for (const DbType type : {DbType::COMMON, DbType::DB400, DbType::ORACLE, DbType::MSSQL, DbType::MYSQL, DbType::SQLITE,
                            DbType::POSTGRESQL})
    if (ReadAll(type, data) != script_reference::WholeTextReader(data, type).ReadAll())
      Fail("other records than the rules give", data);
  return 0;
}
