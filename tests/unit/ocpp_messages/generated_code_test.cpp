#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The message records are generated; a hand edit or a schema change without regeneration fails here.
TEST(GeneratedMessages, MatchTheSchemas) {
  const char* source_dir = std::getenv("VELKORA_SOURCE_DIR");
  if (source_dir == nullptr) GTEST_SKIP() << "VELKORA_SOURCE_DIR is not set";
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  const std::string command =
      std::string("python3 '") + source_dir + "/tools/gen_ocpp_messages.py' --check";
  EXPECT_EQ(std::system(command.c_str()), 0) << "run: python3 tools/gen_ocpp_messages.py";
}

}  // namespace
