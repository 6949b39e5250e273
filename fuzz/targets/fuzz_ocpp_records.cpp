// The OCPP record readers of both versions, all actions in one target: the first byte picks the
// record, the rest is its JSON payload. An accepted record is written and must read back.
#include "shared/ocpp/frame.hpp"
#include "shared/ocpp/v16/messages.hpp"
#include "shared/ocpp/v201/messages.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace ocpp = velkora::shared::ocpp;

namespace {

using Reader = void (*)(const nlohmann::json&);

template <class T>
void read_v16(const nlohmann::json& payload) {
    auto record = ocpp::v16::from_json<T>(payload);
    if (!record) return;
    if (!ocpp::v16::from_json<T>(ocpp::v16::to_json(*record))) std::abort();  // what we write we must read
}

template <class T>
void read_v201(const nlohmann::json& payload) {
    auto record = ocpp::v201::from_json<T>(payload);
    if (!record) return;
    if (!ocpp::v201::from_json<T>(ocpp::v201::to_json(*record))) std::abort();
}

#define VELKORA_RECORD(version, type) &read_##version<ocpp::version::type>,
constexpr std::array kReaders{
#include "ocpp_records.inc"
};
#undef VELKORA_RECORD

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Payloads reach the readers only through the frame codec, which refuses deeper nesting.
    if (velkora::shared::OcppFrame::nesting_error(text)) return 0;
    auto payload = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (payload.is_discarded()) return 0;
    kReaders[data[0] % kReaders.size()](payload);
    return 0;
}
