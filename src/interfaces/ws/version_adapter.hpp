#pragma once
// The version adapters: per connection, an OcppInboundPort that hands every inbound text frame to
// that connection's message handler of the version and returns its answer unchanged.
#include "domain/ports/ocpp_inbound_port.hpp"
#include "domain/ports/ocpp_message_handler.hpp"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace velkora::ws {

// Builds the message handler of a new connection from the server start's shared services.
using MessageHandlerMaker = std::function<std::shared_ptr<domain::OcppMessageHandler>(const std::string& charge_point_id)>;

template <domain::OcppVersion V>
class InboundAdapter final : public domain::OcppInboundPort {
public:
    InboundAdapter(std::string charge_point_id, std::shared_ptr<domain::OcppMessageHandler> handler)
        : charge_point_id_(std::move(charge_point_id)), handler_(std::move(handler)) {}

    boost::asio::awaitable<std::optional<std::string>> handle_message(std::string_view text) override {
        co_return co_await handler_->handle(text);
    }
    domain::OcppVersion version() const override { return V; }
    std::string_view charge_point_id() const override { return charge_point_id_; }

private:
    std::string charge_point_id_;
    std::shared_ptr<domain::OcppMessageHandler> handler_;
};

template <domain::OcppVersion V>
class AdapterFactory final : public domain::OcppAdapterFactory {
public:
    explicit AdapterFactory(MessageHandlerMaker make_handler) : make_handler_(std::move(make_handler)) {}

    std::unique_ptr<domain::OcppInboundPort> create_inbound_adapter(std::string charge_point_id) override {
        auto handler = make_handler_(charge_point_id);
        return std::make_unique<InboundAdapter<V>>(std::move(charge_point_id), std::move(handler));
    }
    domain::OcppVersion version() const override { return V; }

private:
    MessageHandlerMaker make_handler_;
};

}  // namespace velkora::ws
