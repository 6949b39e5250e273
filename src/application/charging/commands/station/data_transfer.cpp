/*
 * Carries a vendor-specific message to a station and brings back the status with any data from the
 * answer. Both parts give the same result type, in which data is a JSON value. The data field
 * itself is text in 1.6 and JSON in 2.0.1, so each part converts only where its version needs it.
 */
#include "application/charging/commands/station/command.hpp"

namespace velkora::app::commands {

template <>
struct Description<command::DataTransfer> {
    static constexpr Names names{"data_transfer", "DataTransfer"};
    struct V16 {
        static m16::DataTransferRequest request(const std::string& cp, command::DataTransfer& c) {
            kBuilderLog.with(
                log::Level::info, "v1.6 DataTransfer",
                {{"charge_point_id", cp}, {"vendor_id", c.vendor_id}, {"message_id", log_text(c.message_id)}});
            return {
                .vendor_id = std::move(c.vendor_id), .message_id = std::move(c.message_id), .data = std::move(c.data)};
        }
        static DataTransferResult answer(m16::DataTransferResponse& answer) {
            std::optional<nlohmann::json> data;
            // The text is wrapped as a JSON string and not parsed, so an answer of 42 comes back
            // as the string "42", not as a number.
            if (answer.data) data = nlohmann::json(std::move(*answer.data));
            return DataTransferResult{.status = status_text(answer.status), .data = std::move(data)};
        }
    };
    struct V201 {
        static m201::DataTransferRequest request(const std::string& cp, command::DataTransfer& c) {
            kBuilderLog.with(
                log::Level::info, "v2.0.1 DataTransfer",
                {{"charge_point_id", cp}, {"vendor_id", c.vendor_id}, {"message_id", log_text(c.message_id)}});
            m201::DataTransferRequest request{.message_id = std::move(c.message_id),
                                              .vendor_id = std::move(c.vendor_id)};
            // The command's text goes out as one JSON string, even if it holds JSON itself; with
            // no data the field stays unset.
            if (c.data) request.data = nlohmann::json(std::move(*c.data));
            return request;
        }
        static DataTransferResult answer(m201::DataTransferResponse& answer) {
            // The 2.0.1 data may be any JSON value: passed on as it came; null is none.
            std::optional<nlohmann::json> data;
            if (answer.data && !answer.data->is_null()) data = std::move(*answer.data);
            return DataTransferResult{.status = status_text(answer.status), .data = std::move(data)};
        }
    };
};

}  // namespace velkora::app::commands

namespace velkora::app {
template CommandDispatcher::Async<DataTransferResult> CommandDispatcher::send(std::string, command::DataTransfer);
}
