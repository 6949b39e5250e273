// The HTTP request head as the server reads it, then the router's path matching with its
// percent-decoded parameters, path texts and the query-string reader.
#include "interfaces/http/common/path_param.hpp"
#include "interfaces/http/common/query.hpp"
#include "interfaces/http/router/router.hpp"

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <cstdint>
#include <string_view>

namespace h = velkora::http;
namespace bhttp = boost::beast::http;

namespace {

// Only fills the handler slot of each route; the fuzz target resolves requests and does not run a
// handler itself.
boost::asio::awaitable<h::Response> nothing(h::Request&) { co_return h::Response::empty(204); }

// Built on the first input and shared by all later ones. The routes cover one parameter, two
// parameters, a fixed path and a catch-all, and their parameter names are the ones the target asks
// for below.
const h::Router& router() {
    static const h::Router r = [] {
        h::Router r;
        r.get("/api/v1/users/{id}", nothing);
        r.put("/api/v1/charge-points/{id}/connectors/{connector_id}", nothing);
        r.get("/api/v1/items/special", nothing);
        r.get("/files/{*path}", nothing);
        r.post("/api/v1/auth/login", nothing);
        return r;
    }();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bhttp::request_parser<bhttp::empty_body> parser;
    // Set before any bytes are fed, so a head above 16384 bytes ends in an error.
    parser.header_limit(16 * 1024);
    boost::system::error_code ec;
    parser.put(boost::asio::buffer(data, size), ec);
    if (ec || !parser.is_header_done()) return 0;
    const auto& head = parser.get();

    h::Request request;
    request.method = std::string(head.method_string());
    request.target = std::string(head.target());
    for (const auto& field : head) request.headers.add(field.name_string(), field.value());
    (void)request.headers.get("authorization");

    (void)router().resolve(request);
    // No route binds all three names, so each input also asks for parameters that its route does
    // not have.
    for (const auto* name : {"id", "connector_id", "path"}) {
        (void)request.param(name);
        (void)h::path_text(request, name);
    }
    // One read for each kind of target: text, flag, signed 64-bit and unsigned 32-bit number. The
    // error is asked for after all four.
    h::QueryReader query(request.query());
    std::optional<std::string> text;
    std::optional<bool> flag;
    std::optional<std::int64_t> number;
    std::optional<std::uint32_t> page;
    query.read("search", text);
    query.read("active", flag);
    query.read("from", number);
    query.read("page", page);
    (void)query.error();
    return 0;
}
