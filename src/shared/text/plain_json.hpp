#pragma once
// One pass over JSON text of the common kind, into nlohmann's value. Station frames are almost
// always plain ASCII with ordinary numbers; nlohmann's own reader (which keeps every byte for its
// error messages) costs several times more per frame.
#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace velkora::shared {

// Exactly the value nlohmann::json::parse(text) gives, or nullopt when the text is not plain:
// anything but well-formed JSON made of ASCII bytes, nested at most `max_depth` arrays and
// objects deep, whose numbers a double holds. Nullopt says nothing more; the caller reads such
// text with nlohmann's reader, which words every failure.
std::optional<nlohmann::json> read_plain_json(std::string_view text, int max_depth);

}  // namespace velkora::shared
