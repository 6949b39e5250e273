/*
 * Passes a text to the outbound queue and puts a fixed prefix before the queue's reason for
 * refusal.
 */
#include "application/charging/session/connection.hpp"

#include <fmt/format.h>

namespace velkora::app {

std::expected<void, std::string> Connection::send(std::string text) const {
    if (auto sent = sender_.send(std::move(text)); !sent)
        return std::unexpected(fmt::format("Failed to send message: {}", sent.error()));
    return {};
}

}  // namespace velkora::app
