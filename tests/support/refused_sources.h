// Data sources the driver manager refuses, with the password parameter beside
// them, and how a log line names each: a data source name as it stands, a
// connection string with every form of its password masked.
#pragma once

#include <string>
#include <vector>

namespace tolvex_test {

struct RefusedSource {
  const char* name;
  std::string dataSource;
  std::string password;
  std::string shown;
  // Texts no log line may hold.
  std::vector<std::string> secrets;
};

inline std::vector<RefusedSource> RefusedSources() {
  const std::string driver = "DRIVER={Tolvex No Such Driver};UID=tester;";
  return {
      {"a data source name", "TolvexNoSuchSource", "Geheim-Kurz", "TolvexNoSuchSource", {"Geheim-Kurz"}},
      {"a connection string",
       driver + "PWD=Sekret-QQ7",
       "Geheim-Kurz",
       driver + "PWD=***",
       {"Sekret-QQ7", "Geheim-Kurz"}},
      {"a braced password", driver + "PWD={Se;kr}}et}", "", driver + "PWD=***", {"Se;kr", "kr}et", "kr}}et"}},
  };
}

}  // namespace tolvex_test
