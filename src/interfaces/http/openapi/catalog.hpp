#pragma once
// The documentation each REST module declares beside its handlers (`<module>_docs.cpp`):
// its operations, each with the method, path and tag it is filed under, and its data types.
#include "interfaces/http/openapi/model.hpp"

#include <vector>

namespace velkora::http::openapi {

struct ModuleDocs {
    std::vector<Operation> operations;   // in registration order
    std::vector<Component> components;   // plain (non-generic) data types
};

ModuleDocs health_docs();
ModuleDocs auth_docs();
ModuleDocs users_docs();
ModuleDocs api_keys_docs();
ModuleDocs id_tags_docs();
ModuleDocs charge_points_docs();
ModuleDocs connectors_docs();
ModuleDocs monitoring_docs();
ModuleDocs commands_docs();
ModuleDocs transactions_docs();
ModuleDocs reservations_docs();
ModuleDocs analytics_docs();

// The generic envelopes around a payload schema.
Schema api_response_schema(Schema data);
Schema paginated_response_schema(Schema item);
Schema pagination_params_schema();

}  // namespace velkora::http::openapi
