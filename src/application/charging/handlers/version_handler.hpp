#pragma once
// The connection handler of one OCPP version: the shared protocol handling under the version's
// policy, with the version's routes. Everything that differs between the versions comes from a
// small traits struct in the version's own folder (ocpp_v16/handler.hpp, ocpp_v201/handler.hpp):
//
//   static const ProtocolPolicy kPolicy;                 the frame handling's values and texts
//   template <class Record>
//   static std::expected<Record, std::string> read_schema(const nlohmann::json&);
//                                                        the version's generated schema reader
//   static const std::span<const shared::ocpp::ActionInfo> kActions;   every action of the version
//   static const std::span<const Route<VersionHandler<V>>> kRoutes;    one per station action we take
//   template <class Handler> struct Extras;              members only that version's handlers use
//
// Each version's action_table.cpp defines its tables and instantiates the handler once.
#include "application/charging/handlers/protocol_handler.hpp"
#include "application/charging/handlers/request_reader.hpp"
#include "application/charging/handlers/route.hpp"
#include "application/charging/handlers/station_handler.hpp"
#include "shared/ocpp/action_info.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velkora::app {

template <class Version>
class VersionHandler final : public ProtocolHandler, public Version::template Extras<VersionHandler<Version>> {
public:
    VersionHandler(std::string charge_point_id, OcppServices services)
        : ProtocolHandler(std::move(charge_point_id), std::move(services), Version::kPolicy) {}

    // The tolerant second attempt after the strict parser refused `text` (repair_frame under the
    // version's policy). Nothing when even that does not give a frame.
    static std::optional<shared::OcppFrame> sanitize_and_parse(std::string_view text) {
        return repair_frame(Version::kPolicy, text);
    }

    boost::asio::awaitable<CallAnswer> handle_call(std::string_view action, const nlohmann::json& payload) override;

    // What the routes use: a request is read by the schema and the checks of request_reader.hpp.
    template <class Request>
    static std::expected<Request, std::string> read(const nlohmann::json& payload) {
        return read_request<Request>(payload, &Version::template read_schema<Request>);
    }

    // True for the actions a station of the version sends that we handle (one route each), by
    // exact (case-sensitive) name.
    static bool is_station_action(std::string_view action) noexcept;

    // True for the actions that only the central system sends to a station of the version.
    static bool is_central_system_action(std::string_view action) noexcept;

    // Makes the handler of each new connection of the version.
    static MessageHandlerMaker handler_maker(OcppServices services) {
        return make_handler_maker<VersionHandler>(std::move(services));
    }
};

template <class Version>
bool VersionHandler<Version>::is_station_action(std::string_view action) noexcept {
    return find_route(Version::kRoutes, action) != nullptr;
}

template <class Version>
bool VersionHandler<Version>::is_central_system_action(std::string_view action) noexcept {
    const auto* found = shared::ocpp::find_action(Version::kActions, action);
    return found != nullptr && found->sender == shared::ocpp::Sender::central_system;
}

template <class Version>
boost::asio::awaitable<CallAnswer> VersionHandler<Version>::handle_call(std::string_view action,
                                                                        const nlohmann::json& payload) {
    if (const auto* found = find_route(Version::kRoutes, action)) {
        auto answer = co_await found->run(*this, payload, found->options);
        co_return answer;
    }
    co_return answer_unrouted(action, unrouted_kind(shared::ocpp::find_action(Version::kActions, action)));
}

}  // namespace velkora::app
