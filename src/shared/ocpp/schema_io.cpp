/*
 * Checks parsed JSON values against schema rules and builds JSON objects back from typed fields.
 * One Reader goes through a whole record: the enter functions push a path segment, a read overload
 * checks the value and stores it, and leave pops the segment, so path_ names the value under check
 * whenever fail or defer turns it into text. A failed check returns false up through the callers,
 * while a bad date-time only leaves a deferred message and lets the read go on. The put functions
 * share no state with the Reader.
 */
#include "shared/ocpp/schema_io.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkora::shared::ocpp::detail {
namespace {

// Skips UTF-8 continuation bytes (10xxxxxx) and counts the rest: "é", stored as C3 A9, counts
// once.
std::size_t code_points(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
  }));
}

std::string elements(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " element" : " elements");
}

}  // namespace

std::string Reader::path_text() const {
  std::string path;
  for (const auto& segment : path_) {
    // An index attaches without a dot, and a key gets one unless it comes first: key a, index 2,
    // key b gives "a[2].b".
    if (segment.is_index) {
      path += '[';
      path += std::to_string(segment.index);
      path += ']';
    } else {
      if (!path.empty()) path += '.';
      path += segment.key;
    }
  }
  return path;
}

bool Reader::fail(std::string_view message) {
  const auto path = path_text();
  error_ = path.empty() ? std::string(message) : path + ": " + std::string(message);
  return false;
}

void Reader::defer(std::string_view message) {
  // A later message is dropped. error_ stays untouched, as parse takes the deferred text only
  // after read has returned true.
  if (!deferred_.empty()) return;
  const auto path = path_text();
  deferred_ = path.empty() ? std::string(message) : path + ": " + std::string(message);
}

bool Reader::expect_object(const Json& value) {
  return value.is_object() || fail("expected object");
}

void Reader::collect_extra(const Json& object, std::initializer_list<std::string_view> known, Json& extra) {
  // Drops whatever extra held before and leaves an empty object, not null, when every member is
  // known.
  extra = Json::object();
  for (const auto& [key, value] : object.items()) {
    if (std::find(known.begin(), known.end(), key) == known.end()) extra[key] = value;
  }
}

const Json* Reader::enter_required(const Json& object, std::string_view key) {
  // Pushed before the lookup, so that the failure for a missing member ends in that member's own
  // name.
  path_.push_back({key, 0, false});
  const auto it = object.find(key);
  if (it != object.end()) return &*it;
  fail("missing required member");
  return nullptr;
}

const Json* Reader::enter_optional(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  // Returns before the push: callers leave the path only after a non-null result, and one pop must
  // match one push.
  if (it == object.end() || it->is_null()) return nullptr;
  path_.push_back({key, 0, false});
  return &*it;
}

bool Reader::optional(const Json& object, std::string_view key, std::optional<Json>& out) {
  // Every JSON kind is accepted, so nothing can fail here and no path segment is needed.
  if (const auto it = object.find(key); it != object.end()) out = *it;
  return true;
}

bool read(Reader& reader, const Json& value, std::string& out, const StringRule& rule) {
  if (!value.is_string()) return reader.fail("expected string");
  const auto& text = value.get_ref<const std::string&>();
  if (rule.max_length != 0 && code_points(text) > rule.max_length) {
    return reader.fail("longer than " + std::to_string(rule.max_length) + " characters");
  }
  out = text;
  return true;
}

bool read(Reader& reader, const Json& value, std::int64_t& out, const IntegerRule& rule) {
  // The JSON parser stores non-negative integers as unsigned. 9223372036854775808 is one above the
  // int64 maximum and would turn negative in the conversion below, so it is refused before that.
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return reader.fail("integer out of range");
    }
  } else if (!value.is_number_integer()) {
    // A floating-point value is refused even when it is whole, such as 5.0.
    return reader.fail("expected integer");
  }
  const auto number = value.get<std::int64_t>();
  if (rule.minimum && number < *rule.minimum) {
    return reader.fail("must be at least " + std::to_string(*rule.minimum));
  }
  if (rule.maximum && number > *rule.maximum) {
    return reader.fail("must be at most " + std::to_string(*rule.maximum));
  }
  out = number;
  return true;
}

bool read(Reader& reader, const Json& value, double& out, const NumberRule& rule) {
  if (!value.is_number()) return reader.fail("expected number");
  const auto number = value.get<double>();
  if (!std::isfinite(number)) return reader.fail("number out of range");
  // dump writes the shortest text that reads back as the same double: a bound of 0.1 shows as
  // "0.1", where std::to_string would give "0.100000".
  if (rule.minimum && number < *rule.minimum) return reader.fail("must be at least " + Json(*rule.minimum).dump());
  if (rule.maximum && number > *rule.maximum) return reader.fail("must be at most " + Json(*rule.maximum).dump());
  out = number;
  return true;
}

bool read(Reader& reader, const Json& value, bool& out) {
  if (!value.is_boolean()) return reader.fail("expected boolean");
  out = value.get<bool>();
  return true;
}

bool read(Reader& /*reader*/, const Json& value, Json& out) {
  out = value;
  return true;
}

bool read(Reader& reader, const Json& value, DateTime& out, const DateTimeRule& rule) {
  if (!value.is_string()) return reader.fail("expected string");
  const auto& text = value.get_ref<const std::string&>();
  auto parsed = DateTime::parse(text);
  if (parsed) {
    out = std::move(*parsed);
  } else if (rule.wording == DateTimeWording::quoted) {
    reader.defer("invalid date-time \"" + text + "\": " + parsed.error());
  } else {
    reader.defer("not an RFC 3339 date-time (" + parsed.error() + ")");
  }
  // True even when the text did not parse: out keeps what it held, and the members after it are
  // still checked, so a schema failure among them can be reported instead.
  return true;
}

bool read_enum(Reader& reader, const Json& value, std::span<const std::string_view> names, std::size_t& index) {
  if (!value.is_string()) return reader.fail("expected string");
  const auto& text = value.get_ref<const std::string&>();
  const auto it = std::find(names.begin(), names.end(), text);
  if (it == names.end()) return reader.fail("unknown enumeration value " + value.dump());
  // The enum overload of read casts this position to the enumerator, so names must list the texts
  // in enumerator order, counted from zero.
  index = static_cast<std::size_t>(it - names.begin());
  return true;
}

bool check_array(Reader& reader, const Json& value, const ArrayRule& rule) {
  if (!value.is_array()) return reader.fail("expected array");
  if (value.size() < rule.min_items) return reader.fail("expected at least " + elements(rule.min_items));
  // Zero switches the upper check off: min_items 1 with max_items 0 accepts every non-empty array.
  if (rule.max_items != 0 && value.size() > rule.max_items) {
    return reader.fail("expected at most " + elements(rule.max_items));
  }
  return true;
}

void put_value(Json& object, std::string_view key, Json&& value) { object[std::string(key)] = std::move(value); }
void put(Json& object, std::string_view key, const std::string& value) { object[std::string(key)] = value; }
void put(Json& object, std::string_view key, std::int64_t value) { object[std::string(key)] = value; }
void put(Json& object, std::string_view key, double value) { object[std::string(key)] = value; }
void put(Json& object, std::string_view key, bool value) { object[std::string(key)] = value; }
void put_any(Json& object, std::string_view key, const Json& value) { object[std::string(key)] = value; }
void put_text(Json& object, std::string_view key, std::string_view text) { object[std::string(key)] = text; }
void put(Json& object, std::string_view key, const DateTime& value) { object[std::string(key)] = value.text(); }

void put_extra(Json& object, const Json& extra) {
  // A default-constructed Json is null, so an extra that was never filled adds nothing.
  if (!extra.is_object()) return;
  for (const auto& [key, value] : extra.items()) {
    // A member already in the object wins over an extra one of the same name.
    if (!object.contains(key)) object[key] = value;
  }
}

}  // namespace velkora::shared::ocpp::detail
