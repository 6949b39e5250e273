#pragma once

// Shared harness of the OCPP message tests: a table row of one payload and the reader's verdict, and the
// round trip to_json(from_json(x)) == x.

#include <gtest/gtest.h>

#include <expected>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ocpp_messages_test {

struct ReadCase {
  const char* name;
  std::string (*read)(std::string_view);  // the reader's error text, empty when the payload is accepted
  const char* payload;
  const char* error;
};

inline void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

inline std::string case_name(const testing::TestParamInfo<ReadCase>& info) { return info.param.name; }

template <class T>
std::string error_text(const std::expected<T, std::string>& result) {
  return result ? std::string{} : result.error();
}

template <class T>
T expect_round_trip(std::string_view text, std::expected<T, std::string> (*from_json)(const nlohmann::json&)) {
  const auto input = nlohmann::json::parse(text);
  const auto record = from_json(input);
  EXPECT_TRUE(record.has_value()) << record.error();
  if (!record) return T{};
  EXPECT_EQ(to_json(*record), input);
  return *record;
}

}  // namespace ocpp_messages_test
