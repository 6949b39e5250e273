/*
 * Carries the id in the request's extensions, where the middleware puts it before calling next and
 * request_id_of finds it.
 */
#include "interfaces/http/modules/request_id/request_id.hpp"

#include "infrastructure/crypto/random.hpp"

namespace velkora::http {

Middleware request_id_middleware() {
    return [](Request& request, const Handler& next) -> boost::asio::awaitable<Response> {
        auto given = request.headers.get(kRequestIdHeader);
        // Kept as a copy of its own, since it is needed again after next has had the request.
        std::string id = given && is_visible_ascii(*given) ? std::string(*given) : infra::crypto::new_uuid_v4();
        request.extensions.insert(RequestId{id});
        Response response = co_await next(request);
        response.headers.set(kRequestIdHeader, id);
        co_return response;
    };
}

// The view points into the request's extensions, so it must not outlive the request.
std::string_view request_id_of(const Request& request) {
    const auto* id = request.extensions.get<RequestId>();
    return id ? std::string_view(id->value) : std::string_view{};
}

}  // namespace velkora::http
