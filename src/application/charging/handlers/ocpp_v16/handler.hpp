#pragma once
// The OCPP 1.6 connection handler: the shared protocol handling with the 1.6 policy (tolerant
// second attempt with a depth limit and null repair of some CALL members, FormationViolation for
// a payload that does not read) and the 1.6 routes.
#include "application/charging/handlers/version_handler.hpp"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <span>
#include <string>

namespace velkora::app::v16 {

// What makes the 1.6 handler (version_handler.hpp).
struct Version {
    static const ProtocolPolicy kPolicy;  // handler.cpp
    template <class Record>
    static std::expected<Record, std::string> read_schema(const nlohmann::json& json);  // request_reader.hpp
    static const std::span<const shared::ocpp::ActionInfo> kActions;                    // action_table.cpp
    static const std::span<const Route<VersionHandler<Version>>> kRoutes;               // action_table.cpp
    template <class Handler>
    struct Extras {};
};

using Handler = VersionHandler<Version>;

}  // namespace velkora::app::v16

extern template class velkora::app::VersionHandler<velkora::app::v16::Version>;
