#pragma once
// How a station command is described and sent. Each command is one file of this folder: it
// specialises Description for its record of command_types.hpp and instantiates
// CommandDispatcher::send for it. Only those files include this header (it brings both versions'
// message records).
//
// A description holds
//   static constexpr Names names;  the metrics label and the name of the "Dispatching" line
//   static constexpr bool count_failures = false;  (optional) only a success is timed and counted
//   struct V16, struct V201: the command in each version, either refused before anything is sent
//     static constexpr std::string_view unsupported = "...";  (UnsupportedVersion)
//     static constexpr std::string_view not_offered = "...";  (NotOffered)
//   or sent:
//     static Request request(const std::string& charge_point_id, Input& input);
//         logs "v1.6 <Action>" / "v2.0.1 <Action>" and writes the request record; it may give
//         std::expected<Request, CommandError> for a request that must not go out
//     static std::expected<Input, CommandError> prepare(C& command);  (optional) checked before
//         anything is logged, sent or counted; `request` then takes its value (else Input is C)
//     static nlohmann::json payload(const Request& request);  (optional) instead of to_json
//     static Result answer(Response& answer[, const Request& request]);  (optional) how the answer
//         is read into the result; without it the result is the answer's status text
//     static Result raw_answer(const nlohmann::json& answer);  (optional) the answer is not read
//         as its record at all
#include "application/charging/commands/dispatcher.hpp"
#include "application/charging/commands/exchange.hpp"
#include "domain/charge_point/ocpp_version.hpp"
#include "shared/ocpp/v16/messages.hpp"
#include "shared/ocpp/v201/messages.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace velkora::app::commands {

namespace m16 = shared::ocpp::v16;
namespace m201 = shared::ocpp::v201;

template <class C>
struct Description;

struct Names {
    std::string_view label;        // the value of the metrics label "action"
    std::string_view dispatching;  // "Dispatching <this>"; empty: no such line
};

// The record functions of each version.
struct Ocpp16 {
    template <class R>
    static nlohmann::json write(const R& record) {
        return m16::to_json(record);
    }
    template <class R>
    static std::expected<R, std::string> read(const nlohmann::json& json) {
        return m16::from_json<R>(json);
    }
};
struct Ocpp201 {
    template <class R>
    static nlohmann::json write(const R& record) {
        return m201::to_json(record);
    }
    template <class R>
    static std::expected<R, std::string> read(const nlohmann::json& json) {
        return m201::from_json<R>(json);
    }
};

// The request record a part's `request` gives, and whether it may refuse instead.
template <class T>
struct Built {
    using Request = T;
    static constexpr bool may_refuse = false;
};
template <class T>
struct Built<std::expected<T, CommandError>> {
    using Request = T;
    static constexpr bool may_refuse = true;
};

inline std::expected<nlohmann::json, std::string> any_answer(const nlohmann::json& answer) { return answer; }

// One version's part of command C, after the version lookup and the "Dispatching" line.
template <class C, class Version, class Part, class Input>
boost::asio::awaitable<CommandResult<typename C::Result>> run_part(CommandSender& sender,
                                                                   const std::string& charge_point_id, Input& input) {
    if constexpr (requires { Part::unsupported; }) {
        co_return std::unexpected(CommandError::unsupported_version(std::string(Part::unsupported)));
    } else if constexpr (requires { Part::not_offered; }) {
        co_return std::unexpected(CommandError::not_offered(std::string(Part::not_offered)));
    } else {
        auto built = Part::request(charge_point_id, input);
        using Request = typename Built<decltype(built)>::Request;
        Request* request = nullptr;
        if constexpr (Built<decltype(built)>::may_refuse) {
            // (Not co_return'ing a temporary built in the branch: g++ 12 destroys it twice.)
            if (!built) co_return std::unexpected(std::move(built.error()));
            request = &*built;
        } else {
            request = &built;
        }
        nlohmann::json payload;
        if constexpr (requires(const Request& r) { Part::payload(r); }) {
            payload = Part::payload(*request);
        } else {
            payload = Version::write(*request);
        }
        if constexpr (requires(const nlohmann::json& j) { Part::raw_answer(j); }) {
            auto answer = co_await exchange<nlohmann::json>(sender, charge_point_id, Request::kAction,
                                                            std::move(payload), &any_answer);
            co_return map_answer(std::move(answer), [](const nlohmann::json& a) { return Part::raw_answer(a); });
        } else {
            using Response = typename Request::Response;
            auto answer = co_await exchange<Response>(sender, charge_point_id, Request::kAction, std::move(payload),
                                                      &Version::template read<Response>);
            if (!answer) co_return std::unexpected(std::move(answer.error()));
            if constexpr (requires(Response & a, const Request& r) { Part::answer(a, r); }) {
                co_return Part::answer(*answer, *request);
            } else if constexpr (requires(Response & a) { Part::answer(a); }) {
                co_return Part::answer(*answer);
            } else {
                co_return status_text(answer->status);
            }
        }
    }
}

// Times and counts one version's part of command C.
template <class C, class Version, class Part, class Input>
boost::asio::awaitable<CommandResult<typename C::Result>> run_counted(CommandDispatcher& dispatcher,
                                                                      CommandSender& sender,
                                                                      domain::OcppVersion version,
                                                                      const std::string& charge_point_id,
                                                                      Input& input) {
    using D = Description<C>;
    const auto start = std::chrono::steady_clock::now();
    if (!D::names.dispatching.empty()) {
        kBuilderLog.with(log::Level::info, fmt::format("Dispatching {}", D::names.dispatching),
                         {{"version", domain::display_name(version)}});
    }
    auto result = co_await run_part<C, Version, Part>(sender, charge_point_id, input);
    bool counted = true;
    if constexpr (requires { D::count_failures; }) counted = D::count_failures || result.has_value();
    if (counted) dispatcher.record_command_latency(D::names.label, start);
    co_return result;
}

template <class C, class Version, class Part>
boost::asio::awaitable<CommandResult<typename C::Result>> run_version(CommandDispatcher& dispatcher,
                                                                      CommandSender& sender,
                                                                      domain::OcppVersion version,
                                                                      const std::string& charge_point_id, C& command) {
    if constexpr (requires { Part::prepare(command); }) {
        auto input = Part::prepare(command);
        if (!input) co_return std::unexpected(std::move(input.error()));
        co_return co_await run_counted<C, Version, Part>(dispatcher, sender, version, charge_point_id, *input);
    } else {
        co_return co_await run_counted<C, Version, Part>(dispatcher, sender, version, charge_point_id, command);
    }
}

}  // namespace velkora::app::commands

namespace velkora::app {

template <class C>
CommandDispatcher::Async<typename C::Result> CommandDispatcher::send(std::string charge_point_id, C command) {
    using D = commands::Description<C>;
    const auto version = session_version(charge_point_id);
    if (!version) co_return std::unexpected(version.error());
    // Every version but 1.6 (2.1 never has a session) takes the 2.0.1 form.
    CommandResult<typename C::Result> result = std::unexpected(CommandError::unsupported_version({}));
    if (*version == domain::OcppVersion::V16) {
        result = co_await commands::run_version<C, commands::Ocpp16, typename D::V16>(*this, *sender_, *version,
                                                                                      charge_point_id, command);
    } else {
        result = co_await commands::run_version<C, commands::Ocpp201, typename D::V201>(*this, *sender_, *version,
                                                                                        charge_point_id, command);
    }
    co_return result;
}

}  // namespace velkora::app
