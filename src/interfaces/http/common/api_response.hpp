#pragma once
// The response envelope {"success","data","error"} and the bare paged list. `data` is always
// written (null when there is none); `error` is left out when there is none.
#include "interfaces/http/common/http_message.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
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

// The body of a paged list made while it is sent: the envelope of `PaginatedResponse` around its
// items, each turned into JSON only when its turn comes, so a large page holds its rows but never
// its whole text. The bytes are those `PaginatedResponse::into_response` writes; the length is
// found by writing every item once beforehand.
class PagedListBody : public BodySource {
public:
    std::size_t size() const override { return size_; }
    std::size_t read(char* out, std::size_t capacity) override;
    std::size_t held_bytes() const override { return held_; }

protected:
    // From the derived constructor, once the rows are in place; `row_bytes`: what they hold.
    void prepare(std::uint64_t total, std::uint32_t page, std::uint32_t limit, std::uint32_t total_pages,
                 std::size_t rows, std::size_t row_bytes);
    // Row `index`'s JSON into `out` (replacing what it held).
    virtual void write_item(std::size_t index, std::string& out) const = 0;

private:
    bool next_piece();

    std::string head_;  // `{"items":[`
    std::string tail_;  // `],"total":...}`
    std::size_t count_ = 0;
    std::size_t size_ = 0;
    std::size_t held_ = 0;
    std::size_t piece_ = 0;  // 0: the head, 1..count_: the items, count_ + 1: the tail
    std::string pending_;    // the piece being given
    std::size_t pending_at_ = 0;
};

template <class Row, class ToItem>
class PagedRows final : public PagedListBody {
public:
    PagedRows(std::vector<Row> rows, ToItem to_item, std::uint64_t total, std::uint32_t page, std::uint32_t limit,
              std::uint32_t total_pages)
        : rows_(std::move(rows)), to_item_(std::move(to_item)) {
        prepare(total, page, limit, total_pages, rows_.size(), rows_.capacity() * sizeof(Row));
    }

private:
    void write_item(std::size_t index, std::string& out) const override { out = dump_json(Json(to_item_(rows_[index]))); }

    std::vector<Row> rows_;
    ToItem to_item_;
};

// A 200 answer of the page's `rows`, each written as `to_item(row)` gives it, in the form of
// `PaginatedResponse<decltype(to_item(row))>`.
template <class Row, class ToItem>
Response paged_list_response(std::vector<Row> rows, ToItem to_item, std::uint64_t total, std::uint32_t page,
                             std::uint32_t limit, std::uint32_t total_pages) {
    return Response::with_source(200, kContentTypeJson,
                                 std::make_shared<PagedRows<Row, ToItem>>(std::move(rows), std::move(to_item), total,
                                                                          page, limit, total_pages));
}

}  // namespace velkora::http
