/*
 * Serves the OpenAPI document and the Swagger UI from memory. documentation_state() renders the
 * JSON once, and the document handler shares that one string between its responses. The UI
 * handlers look names up in the embedded file table and answer 404 for a name it does not hold.
 */
#include "interfaces/http/openapi/docs_routes.hpp"

#include "interfaces/http/openapi/api_doc.hpp"
#include "interfaces/http/openapi/embedded_files.hpp"

#include <memory>
#include <string_view>

namespace velkora::http::openapi {

namespace {

// The suffix is compared case-sensitively, and an unlisted one falls back to the generic binary
// type.
std::string_view content_type_of(std::string_view path) {
    auto ends_with = [&](std::string_view ext) { return path.ends_with(ext); };
    if (ends_with(".html")) return "text/html; charset=utf-8";
    if (ends_with(".js")) return "text/javascript; charset=utf-8";
    if (ends_with(".css")) return "text/css; charset=utf-8";
    if (ends_with(".png")) return "image/png";
    return "application/octet-stream";
}

// Needs the exact relative name, without "/docs/" or a leading slash. The pointer refers to the
// static table, so it stays valid.
const EmbeddedFile* find_file(std::string_view path) {
    for (std::size_t i = 0; i < kSwaggerUiFiles_count; ++i)
        if (kSwaggerUiFiles[i].path == path) return &kSwaggerUiFiles[i];
    return nullptr;
}

Response file_response(const EmbeddedFile& file) {
    // Served from the one copy in the binary: many slow readers must not each hold a copy.
    auto response = Response::with_shared_body(200, content_type_of(file.path), file.data);
    // Browsers may store the file but must revalidate it before reuse, so they do not go on
    // showing an older build's files.
    response.headers.set("cache-control", "no-cache");
    return response;
}

boost::asio::awaitable<Response> openapi_json(const DocsState& state, Request&) {
    // The shared pointer goes along with the view as the owner of the text; embedded files need
    // none, as they last as long as the program.
    co_return Response::with_shared_body(200, kContentTypeJson, *state.json, state.json);
}

// The trailing slash matters for relative links: from "/docs" a link to "swagger-ui.css" would
// resolve to "/swagger-ui.css", from "/docs/" to "/docs/swagger-ui.css".
boost::asio::awaitable<Response> docs_redirect(const DocsState&, Request&) {
    auto response = Response::empty(303);
    response.headers.set("location", "/docs/");
    co_return response;
}

boost::asio::awaitable<Response> docs_index(const DocsState&, Request&) {
    const auto* index = find_file("index.html");
    co_return index ? file_response(*index) : Response::empty(404);
}

boost::asio::awaitable<Response> docs_file(const DocsState&, Request& request) {
    auto path = request.param("path").value_or("");
    const auto* file = find_file(path);
    co_return file ? file_response(*file) : Response::empty(404);
}

}  // namespace

// An error in the documentation tables is thrown from here rather than from a request.
DocsState documentation_state() { return {std::make_shared<const std::string>(document_json())}; }

std::span<const RouteDecl<DocsState>> documentation_routes() {
    static const std::vector<RouteDecl<DocsState>> routes = {
        {.method = "GET", .path = "/api-doc/openapi.json", .handler = &openapi_json, .doc = {}, .access = Access::open},
        {.method = "GET", .path = "/docs", .handler = &docs_redirect, .doc = {}, .access = Access::open},
        {.method = "GET", .path = "/docs/", .handler = &docs_index, .doc = {}, .access = Access::open},
        {.method = "GET", .path = "/docs/{*path}", .handler = &docs_file, .doc = {}, .access = Access::open},
    };
    return routes;
}

}  // namespace velkora::http::openapi
