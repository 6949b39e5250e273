#pragma once
// The response envelope {"success","data","error"} and the bare paged list. `data` is always
// written (null when there is none); `error` is left out when there is none.
#include "interfaces/http/common/http_message.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora::http {

using Json = nlohmann::ordered_json;

// The payload of an envelope that carries none: `data` is null.
struct Unit {};
inline void to_json(Json& j, const Unit&) { j = nullptr; }

// Compact JSON text, raw UTF-8 (invalid bytes replaced rather than thrown on).
std::string dump_json(const Json& value);
Response json_response(unsigned status, const Json& value);

template <typename T = Unit>
class ApiResponse {
public:
    static ApiResponse success(T data) {
        ApiResponse r;
        r.success_ = true;
        r.data_ = std::move(data);
        return r;
    }
    static ApiResponse error(std::string message) {
        ApiResponse r;
        r.success_ = false;
        r.error_ = std::move(message);
        return r;
    }

    bool is_success() const { return success_; }
    const std::optional<T>& data() const { return data_; }
    const std::optional<std::string>& error_message() const { return error_; }

    Json to_json() const {
        Json j = Json::object();
        j["success"] = success_;
        j["data"] = data_ ? Json(*data_) : Json(nullptr);
        if (error_) j["error"] = *error_;
        return j;
    }
    Response into_response(unsigned status = 200) const { return json_response(status, to_json()); }

private:
    ApiResponse() = default;
    bool success_ = true;
    std::optional<T> data_;
    std::optional<std::string> error_;
};

// `{"success":false,"data":null,"error":message}` with `status`.
inline Response error_response(unsigned status, std::string message) {
    return ApiResponse<>::error(std::move(message)).into_response(status);
}

template <typename T>
struct PaginatedResponse {
    std::vector<T> items;
    std::uint64_t total = 0;
    std::uint32_t page = 1;
    std::uint32_t limit = 50;
    std::uint32_t total_pages = 0;

    Json to_json() const {
        Json j = Json::object();
        j["items"] = Json::array();
        for (const auto& item : items) j["items"].push_back(Json(item));
        j["total"] = total;
        j["page"] = page;
        j["limit"] = limit;
        j["total_pages"] = total_pages;
        return j;
    }
    Response into_response(unsigned status = 200) const { return json_response(status, to_json()); }
};

}  // namespace velkora::http
