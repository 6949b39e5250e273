#include "application/charging/commands/command_error.hpp"

namespace velkora::app {

std::string CommandError::message() const {
    switch (kind_) {
        case Kind::not_connected:
            return fmt::format("Charge point not connected: {}", text_);
        case Kind::send_failed:
            return fmt::format("Failed to send: {}", text_);
        case Kind::timeout:
            return "Response timeout";
        case Kind::invalid_response:
            return fmt::format("Invalid response: {}", text_);
        case Kind::call_error:
            return fmt::format("CallError {}: {}", text_, description_);
        case Kind::unsupported_version:
            return fmt::format("Unsupported version: {}", text_);
    }
    return {};
}

}  // namespace velkora::app
