#include "interfaces/http/openapi/docs_routes.hpp"

#include "interfaces/http/openapi/api_doc.hpp"
#include "interfaces/http/openapi/embedded_files.hpp"

#include <memory>
#include <string_view>

namespace velkora::http::openapi {

namespace {

std::string_view content_type_of(std::string_view path) {
    auto ends_with = [&](std::string_view ext) { return path.ends_with(ext); };
    if (ends_with(".html")) return "text/html; charset=utf-8";
    if (ends_with(".js")) return "text/javascript; charset=utf-8";
    if (ends_with(".css")) return "text/css; charset=utf-8";
    if (ends_with(".png")) return "image/png";
    return "application/octet-stream";
}

const EmbeddedFile* find_file(std::string_view path) {
    for (std::size_t i = 0; i < kSwaggerUiFiles_count; ++i)
        if (kSwaggerUiFiles[i].path == path) return &kSwaggerUiFiles[i];
    return nullptr;
}

Response file_response(const EmbeddedFile& file) {
    // Served from the one copy in the binary: many slow readers must not each hold a copy.
    auto response = Response::with_shared_body(200, content_type_of(file.path), file.data);
    response.headers.set("cache-control", "no-cache");
    return response;
}

}  // namespace

Router documentation_routes() {
    auto json = std::make_shared<const std::string>(document_json());
    Router router;
    router.get("/api-doc/openapi.json", [json](Request&) -> boost::asio::awaitable<Response> {
        co_return Response::with_shared_body(200, kContentTypeJson, *json, json);
    });
    router.get("/docs", [](Request&) -> boost::asio::awaitable<Response> {
        auto response = Response::empty(303);
        response.headers.set("location", "/docs/");
        co_return response;
    });
    router.get("/docs/", [](Request&) -> boost::asio::awaitable<Response> {
        const auto* index = find_file("index.html");
        co_return index ? file_response(*index) : Response::empty(404);
    });
    router.get("/docs/{*path}", [](Request& request) -> boost::asio::awaitable<Response> {
        auto path = request.param("path").value_or("");
        const auto* file = find_file(path);
        co_return file ? file_response(*file) : Response::empty(404);
    });
    return router;
}

}  // namespace velkora::http::openapi
