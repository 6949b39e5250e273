#pragma once

// Building blocks of the generated OCPP message readers and writers. Only the generated sources include
// this header; everyone else uses from_json / to_json of the version's messages.hpp.
//
// Reading follows the schema: required members, JSON kinds, enumeration texts, string lengths, integer
// bounds and array sizes are checked; members the schema does not name are ignored; an optional member
// given as null counts as absent. The first failure stops the read and is reported with its member path.
// Date-times are read as instants too; a text that is no RFC 3339 date-time is reported only when the
// rest of the record fits its schema, so a schema failure always names itself first.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/ocpp/date_time.hpp"
#include "shared/ocpp/enum_text.hpp"

namespace velkora::shared::ocpp::detail {

using Json = nlohmann::json;

struct StringRule {
  std::size_t max_length = 0;  // in Unicode code points; 0 means no limit
};

struct IntegerRule {
  std::optional<std::int64_t> minimum;
  std::optional<std::int64_t> maximum;
};

struct NumberRule {
  std::optional<double> minimum;
  std::optional<double> maximum;
};

// How the version words a date-time failure after the member path.
enum class DateTimeWording {
  note,    // "not an RFC 3339 date-time (input is too short)"
  quoted,  // "invalid date-time \"2024-13-01\": input is out of range"
};

struct DateTimeRule {
  DateTimeWording wording = DateTimeWording::note;
};

struct ArrayRule {
  std::size_t min_items = 0;
  std::size_t max_items = 0;  // 0 means no limit
};

class Reader {
 public:
  // Records `message` for the current path ("idTagInfo.status: expected string") and returns false.
  bool fail(std::string_view message);
  // Records the first `message` for the current path, reported only if the read succeeds otherwise.
  void defer(std::string_view message);
  bool expect_object(const Json& value);
  // Unknown members of an open object (one whose schema allows additional properties) go to `extra`.
  void collect_extra(const Json& object, std::initializer_list<std::string_view> known, Json& extra);

  // The member `key` of `object` with the path entered, or null (missing: failed for a required member;
  // missing or null: nothing to read for an optional one, path not entered).
  const Json* enter_required(const Json& object, std::string_view key);
  const Json* enter_optional(const Json& object, std::string_view key);

  template <class T, class... Rules>
  bool required(const Json& object, std::string_view key, T& out, const Rules&... rules) {
    const Json* value = enter_required(object, key);
    return value != nullptr && leave(read(*this, *value, out, rules...));
  }

  template <class T, class... Rules>
  bool optional(const Json& object, std::string_view key, std::optional<T>& out, const Rules&... rules) {
    const Json* value = enter_optional(object, key);
    return value == nullptr || leave(read(*this, *value, out.emplace(), rules...));
  }

  // A member of any JSON kind: null is a value here.
  bool optional(const Json& object, std::string_view key, std::optional<Json>& out);

  void push(std::size_t index) { path_.push_back({{}, index, true}); }
  bool leave(bool ok) {
    path_.pop_back();
    return ok;
  }

  [[nodiscard]] std::string take_error() { return std::move(error_); }
  [[nodiscard]] bool has_deferred() const noexcept { return !deferred_.empty(); }
  [[nodiscard]] std::string take_deferred() { return std::move(deferred_); }

 private:
  struct Segment {
    std::string_view key;
    std::size_t index;
    bool is_index;
  };
  std::string path_text() const;

  std::vector<Segment> path_;
  std::string error_;
  std::string deferred_;
};

bool read(Reader& reader, const Json& value, std::string& out, const StringRule& rule = {});
bool read(Reader& reader, const Json& value, std::int64_t& out, const IntegerRule& rule = {});
bool read(Reader& reader, const Json& value, double& out, const NumberRule& rule = {});
bool read(Reader& reader, const Json& value, bool& out);
bool read(Reader& reader, const Json& value, Json& out);
bool read(Reader& reader, const Json& value, DateTime& out, const DateTimeRule& rule);
bool read_enum(Reader& reader, const Json& value, std::span<const std::string_view> names, std::size_t& index);

template <OcppEnum E>
bool read(Reader& reader, const Json& value, E& out) {
  std::size_t index = 0;
  if (!read_enum(reader, value, EnumText<E>::names, index)) return false;
  out = static_cast<E>(index);
  return true;
}

bool check_array(Reader& reader, const Json& value, const ArrayRule& rule);

template <class T, class... ItemRules>
bool read(Reader& reader, const Json& value, std::vector<T>& out, const ArrayRule& rule,
          const ItemRules&... item_rules) {
  if (!check_array(reader, value, rule)) return false;
  out.clear();
  out.resize(value.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    reader.push(i);
    if (!reader.leave(read(reader, value[i], out[i], item_rules...))) return false;
  }
  return true;
}

// Reads a whole message or record; `read(Reader&, const Json&, T&)` is the generated reader of T.
template <class T>
std::expected<T, std::string> parse(const Json& value) {
  std::expected<T, std::string> result;  // built in place: no move of a large record
  Reader reader;
  if (!read(reader, value, *result)) {
    result = std::unexpected(reader.take_error());
  } else if (reader.has_deferred()) {
    result = std::unexpected(reader.take_deferred());
  }
  return result;
}

// Writing: only present optionals are written; enums as their text, records by their to_json.
// The work is out of line so that each generated writer stays a short list of calls.
void put_value(Json& object, std::string_view key, Json&& value);
void put(Json& object, std::string_view key, const std::string& value);
void put(Json& object, std::string_view key, std::int64_t value);
void put(Json& object, std::string_view key, double value);
void put(Json& object, std::string_view key, bool value);
void put_any(Json& object, std::string_view key, const Json& value);
void put_text(Json& object, std::string_view key, std::string_view text);
void put(Json& object, std::string_view key, const DateTime& value);
// Members of an open object that the schema does not name are written back unchanged.
void put_extra(Json& object, const Json& extra);

inline Json to_value(const std::string& value) { return value; }
inline Json to_value(std::int64_t value) { return value; }
inline Json to_value(double value) { return value; }
inline Json to_value(bool value) { return value; }
inline Json to_value(const DateTime& value) { return value.text(); }

template <OcppEnum E>
Json to_value(const E& value) {
  return std::string(to_string(value));
}

template <class T>
Json to_value(const T& record) {
  return to_json(record);
}

template <class T>
Json to_value(const std::vector<T>& items) {
  Json array = Json::array();
  for (const auto& item : items) array.push_back(to_value(item));
  return array;
}

// Exactly a JSON value (a template, so that other types are never weighed for conversion to Json).
template <std::same_as<Json> J>
void put(Json& object, std::string_view key, const J& value) {
  put_any(object, key, value);
}

template <OcppEnum E>
void put(Json& object, std::string_view key, const E& value) {
  put_text(object, key, to_string(value));
}

template <class T>
void put(Json& object, std::string_view key, const T& record) {
  put_value(object, key, to_json(record));
}

template <class T>
void put(Json& object, std::string_view key, const std::vector<T>& items) {
  put_value(object, key, to_value(items));
}

template <class T>
void put(Json& object, std::string_view key, const std::optional<T>& value) {
  if (value) put(object, key, *value);
}

}  // namespace velkora::shared::ocpp::detail
