#pragma once
// Where the answers of stations to CSMS-initiated calls go: implemented by the command sender,
// which matches them with its pending calls.
#include <nlohmann/json_fwd.hpp>

#include <string_view>

namespace velkora::app {

class CallResultSink {
public:
    virtual ~CallResultSink() = default;

    // A CALLRESULT from the station.
    virtual void handle_response(std::string_view charge_point_id, std::string_view message_id,
                                 nlohmann::json payload) = 0;
    // A CALLERROR from the station (its details are not passed on).
    virtual void handle_error(std::string_view charge_point_id, std::string_view message_id,
                              std::string_view error_code, std::string_view error_description) = 0;
    // The station's connection ended or was replaced: every call still waiting ends at once.
    virtual void cancel_pending_for(std::string_view charge_point_id) = 0;
};

}  // namespace velkora::app
