#pragma once
// The wire form of live events: {"id":..,"timestamp":..,"type":..,"data":{..}}, members in
// declaration order, date-times as RFC 3339 "Z" texts, floats in shortest form.
#include "application/events/event.hpp"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <string>

namespace velkora::app {

nlohmann::ordered_json to_json(const Event& event);  // the payload object ("data")
nlohmann::ordered_json to_json(const EventMessage& message);

// Compact text. Fails (with the JSON writer's message) only when a text is not valid UTF-8.
std::expected<std::string, std::string> to_json_text(const EventMessage& message);

}  // namespace velkora::app
