// The executable comments of MariaDB and MySQL, against the servers' version rules.
#include "script/executable_comment.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

TEST(ServerVersionTest, NumbersAsTheServersCompareThem) {
  EXPECT_EQ(ServerVersionNumber("10.11.19-MariaDB-0+deb12u1"), 101119);
  EXPECT_EQ(ServerVersionNumber("5.5.5-10.6.12-MariaDB"), 100612);
  EXPECT_EQ(ServerVersionNumber("8.0.33"), 80033);
  EXPECT_EQ(ServerVersionNumber("5.7"), 50700);
  EXPECT_EQ(ServerVersionNumber(""), 0);
  EXPECT_EQ(ServerVersionNumber("unknown"), 0);
}

struct UnwrapCase {
  const char* name;
  const char* text;
  long serverVersion;
  bool mariaDb;
  const char* sent;
};

const UnwrapCase kUnwrapCases[] = {
    {"VersionReached", "/*!50503 select CONCAT('a', 'b') as INFO */", 101119, true,
     " select CONCAT('a', 'b') as INFO "},
    {"NoVersion", "/*! SHOW TABLES */", 80033, false, " SHOW TABLES "},
    {"BlanksAround", "\r\n  /*!40101 SELECT 1*/ \r\n", 80033, false, " SELECT 1"},
    {"NewerThanTheServer", "/*!80023 SELECT 1 */", 50744, false, "/*!80023 SELECT 1 */"},
    {"MariaDbOnlyOnMariaDb", "/*M!100500 SELECT 2 */", 101119, true, " SELECT 2 "},
    {"MariaDbOnlyOnMySql", "/*M!100500 SELECT 2 */", 80033, false, "/*M!100500 SELECT 2 */"},
    {"EndInsideALiteral", "/*!50503 SELECT '*/' */", 101119, true, " SELECT '*/' "},
    {"TextAfterTheComment", "/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER t */", 101119,
     true, "/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER t */"},
    {"PlainComment", "/* SELECT 1 */", 101119, true, "/* SELECT 1 */"},
    {"Unclosed", "/*!50503 SELECT 1", 101119, true, "/*!50503 SELECT 1"},
    {"ServerUnknown", "/*!50503 SELECT 1 */", 0, false, "/*!50503 SELECT 1 */"},
    {"VariableAfterTheKeyword", "/*!50503 SELECT@@version */", 101119, true, " SELECT@@version "},
    {"Statement", "SELECT 1 /*!50503 , 2 */", 101119, true, "SELECT 1 /*!50503 , 2 */"},
    // The driver refuses a SET NAMES of its own; inside the comment the server runs it.
    {"WithoutRows", "/*!40101 SET NAMES utf8mb4 */", 101119, true, "/*!40101 SET NAMES utf8mb4 */"},
};
void PrintTo(const UnwrapCase& c, std::ostream* out) { *out << c.name; }

class UnwrapTest : public ::testing::TestWithParam<UnwrapCase> {};

TEST_P(UnwrapTest, OnlyAWholeStatementInOneCommentTheServerRunsIsUnwrapped) {
  const UnwrapCase& c = GetParam();
  EXPECT_EQ(UnwrapExecutableComment(c.text, c.serverVersion, c.mariaDb).str(), c.sent);
}

INSTANTIATE_TEST_SUITE_P(Texts, UnwrapTest, ::testing::ValuesIn(kUnwrapCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
