#include "interfaces/http/router/trace.hpp"

#include "interfaces/http/modules/request_id/request_id.hpp"
#include "shared/logging/log.hpp"

#include <chrono>

namespace velkora::http {

namespace {
const log::Logger kLog("http");
}

Middleware trace_middleware() {
    return [](Request& request, const Handler& next) -> boost::asio::awaitable<Response> {
        std::string id(request_id_of(request));
        kLog.with(log::Level::debug, "started processing request",
                  {{"request_id", id}, {"method", request.method}, {"uri", request.target}});
        auto start = std::chrono::steady_clock::now();
        Response response = co_await next(request);
        auto latency_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        kLog.with(response.status >= 500 ? log::Level::error : log::Level::debug, "finished processing request",
                  {{"request_id", id}, {"method", request.method}, {"uri", request.target},
                   {"status", response.status}, {"latency_ms", latency_ms}});
        co_return response;
    };
}

}  // namespace velkora::http
