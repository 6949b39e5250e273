#include "application/charging/commands/command_error.hpp"

#include <array>

namespace velkora::app {
namespace {

using Kind = CommandError::Kind;

// The wording of each kind: {} is the carried text, then (a CallError's) description. Kinds
// that the answers have always worded like another keep that wording.
struct Wording {
    Kind kind;
    std::string_view text;
};
constexpr std::array kWording{
    Wording{Kind::not_connected, "Charge point not connected: {}"},
    Wording{Kind::send_failed, "Failed to send: {}"},
    Wording{Kind::not_serializable, "Failed to send: Serialization failed: {}"},
    Wording{Kind::empty_list, "Failed to send: {}"},
    Wording{Kind::not_offered, "Failed to send: {}"},
    Wording{Kind::invalid_profile, "Invalid response: {}"},
    Wording{Kind::timeout, "Response timeout"},
    Wording{Kind::invalid_response, "Invalid response: {}"},
    Wording{Kind::call_error, "CallError {}: {}"},
    Wording{Kind::unsupported_version, "Unsupported version: {}"},
};

constexpr bool every_kind_worded_once() {
    for (std::size_t i = 0; i < kWording.size(); ++i)
        if (static_cast<std::size_t>(kWording[i].kind) != i) return false;
    return true;
}
static_assert(every_kind_worded_once(), "kWording lists every kind once, in declaration order");

}  // namespace

std::string CommandError::message() const {
    return fmt::format(fmt::runtime(kWording[static_cast<std::size_t>(kind_)].text), text_, description_);
}

}  // namespace velkora::app
