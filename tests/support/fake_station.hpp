#pragma once
// A charge point seen from the central system's side, without a socket: it holds a real session
// in the registry, reads the CALLs queued for it and answers them through the command sender
// the way the connection reader would.
#include "application/charging/commands/command_sender.hpp"
#include "application/charging/session/registry.hpp"
#include "shared/ocpp/frame.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velkora::test {

struct CallErrorReply {
    std::string code;
    std::string description;
};
struct Silence {};
using Reply = std::variant<nlohmann::json, CallErrorReply, Silence>;

class FakeStation {
public:
    FakeStation(app::SessionRegistry& registry, app::CommandSender& sender, std::string id,
                domain::OcppVersion version);
    ~FakeStation();

    // Answers every CALL with `respond(call)` until the session's queue closes.
    boost::asio::awaitable<void> serve(std::function<Reply(const shared::OcppFrame::Call&)> respond);
    // The next CALL queued for this station, or none once the queue closed.
    boost::asio::awaitable<std::optional<shared::OcppFrame::Call>> next_call();

    void answer(const std::string& message_id, nlohmann::json payload);
    // Ends the session as the connection lifecycle does: unregister, then cancel pending calls.
    void disconnect();

    const std::vector<shared::OcppFrame::Call>& calls() const { return calls_; }
    // The CALL frames exactly as they were sent, one per entry of calls().
    const std::vector<std::string>& call_texts() const { return call_texts_; }
    const std::string& id() const { return id_; }

private:
    app::SessionRegistry& registry_;
    app::CommandSender& sender_;
    std::string id_;
    app::OutboundReceiver receiver_;
    std::uint64_t connection_id_ = 0;
    std::vector<shared::OcppFrame::Call> calls_;
    std::vector<std::string> call_texts_;
};

}  // namespace velkora::test
