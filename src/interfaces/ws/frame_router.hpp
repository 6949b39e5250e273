#pragma once
// A message handler built from two narrower parts: CALLs go to a call handler whose payload
// becomes the CALLRESULT, CALLRESULTs and CALLERRORs go to the command sender's result sink.
#include "domain/ports/call_result_sink.hpp"
#include "domain/ports/ocpp_message_handler.hpp"

#include <memory>
#include <string>

namespace velkora::ws {

class FrameRouter final : public domain::OcppMessageHandler {
public:
    FrameRouter(std::string charge_point_id, std::shared_ptr<domain::OcppCallHandler> calls,
                std::shared_ptr<domain::CallResultSink> results);

    boost::asio::awaitable<std::optional<std::string>> handle_frame(const shared::InboundFrame& frame) override;

private:
    std::string charge_point_id_;
    std::shared_ptr<domain::OcppCallHandler> calls_;
    std::shared_ptr<domain::CallResultSink> results_;
};

}  // namespace velkora::ws
