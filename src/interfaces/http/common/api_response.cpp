#include "interfaces/http/common/api_response.hpp"

namespace velkora::http {

std::string dump_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Response json_response(unsigned status, const Json& value) { return Response::json_text(status, dump_json(value)); }

}  // namespace velkora::http
