#pragma once
// The OCPP 2.0.1 connection handler: the shared protocol handling with the 2.0.1 policy (the
// second attempt only completes station answers, any Heartbeat payload is taken, FormatViolation
// for a payload that does not read) and the 2.0.1 routes.
#include "application/charging/handlers/version_handler.hpp"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <memory>
#include <span>
#include <string>

namespace velkora::app::v201 {

// What makes the 2.0.1 handler (version_handler.hpp).
struct Version {
    static const ProtocolPolicy kPolicy;  // handler.cpp
    template <class Record>
    static std::expected<Record, std::string> read_schema(const nlohmann::json& json);  // request_reader.hpp
    static const std::span<const shared::ocpp::ActionInfo> kActions;                    // action_table.cpp
    static const std::span<const Route<VersionHandler<Version>>> kRoutes;               // action_table.cpp

    // 2.0.1 only: the station's answers to our calls and its stored device reports.
    template <class Handler>
    struct Extras {
        const std::shared_ptr<CommandSender>& commands() const noexcept { return self().services().commands; }
        DeviceReportStore& device_reports() const noexcept { return *self().services().device_reports; }

    private:
        const Handler& self() const noexcept { return static_cast<const Handler&>(*this); }
    };
};

using Handler = VersionHandler<Version>;

}  // namespace velkora::app::v201

extern template class velkora::app::VersionHandler<velkora::app::v201::Version>;
