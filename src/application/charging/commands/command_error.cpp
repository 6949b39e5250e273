#include "application/charging/commands/command_error.hpp"

#include "shared/errors/kind_table.hpp"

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
    Wording{Kind::queue_full, "Command queue full for charge point {}: {} commands waiting"},
};

static_assert(shared::lists_kinds_in_order(kWording), "kWording lists every kind once, in declaration order");

}  // namespace

std::string CommandError::message() const {
    return fmt::format(fmt::runtime(kWording[static_cast<std::size_t>(kind_)].text), text_, description_);
}

}  // namespace velkora::app
