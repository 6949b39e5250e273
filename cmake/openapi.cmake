# Build settings of the OpenAPI document and its Swagger UI (part of velkora_http).

# The support address in the document's info block.
set(VELKORA_SUPPORT_EMAIL "support@velkora.dev" CACHE STRING "Contact e-mail of the OpenAPI document")
set_property(SOURCE "${PROJECT_SOURCE_DIR}/src/interfaces/http/openapi/api_doc.cpp" TARGET_DIRECTORY velkora_http
  APPEND PROPERTY COMPILE_DEFINITIONS "VELKORA_SUPPORT_EMAIL=\"${VELKORA_SUPPORT_EMAIL}\"")

# The Swagger UI files (npm swagger-ui-dist in tools/swagger-ui, installed by scripts/setup.sh)
# become a byte table compiled into velkora_http, so the server reads no files at run time.
add_executable(velkora_embed_server_files "${PROJECT_SOURCE_DIR}/tools/embed/embed_files.cpp")

set(_swagger_dir "${PROJECT_SOURCE_DIR}/tools/swagger-ui")
set(_swagger_dist "${_swagger_dir}/node_modules/swagger-ui-dist")
set(_swagger_out "${PROJECT_BINARY_DIR}/generated/swagger_ui_files.cpp")
if(EXISTS "${_swagger_dist}/swagger-ui-bundle.js")
  set(VELKORA_SWAGGER_UI_FOUND ON)
  set(_swagger_files
    "index.html=${_swagger_dist}/index.html"
    "index.css=${_swagger_dist}/index.css"
    "swagger-ui.css=${_swagger_dist}/swagger-ui.css"
    "swagger-ui-bundle.js=${_swagger_dist}/swagger-ui-bundle.js"
    "swagger-ui-standalone-preset.js=${_swagger_dist}/swagger-ui-standalone-preset.js"
    "favicon-16x16.png=${_swagger_dist}/favicon-16x16.png"
    "favicon-32x32.png=${_swagger_dist}/favicon-32x32.png"
    "oauth2-redirect.html=${_swagger_dist}/oauth2-redirect.html"
    "oauth2-redirect.js=${_swagger_dist}/oauth2-redirect.js"
    "swagger-initializer.js=${_swagger_dir}/swagger-initializer.js")
else()
  set(VELKORA_SWAGGER_UI_FOUND OFF)
  message(STATUS "swagger-ui: tools/swagger-ui/node_modules missing (run scripts/setup.sh); /docs/ serves a notice")
  set(_swagger_files "index.html=${_swagger_dir}/missing.html")
endif()

set(_swagger_deps "")
foreach(entry IN LISTS _swagger_files)
  string(REGEX REPLACE "^[^=]*=" "" file "${entry}")
  list(APPEND _swagger_deps "${file}")
endforeach()

add_custom_command(
  OUTPUT "${_swagger_out}"
  COMMAND velkora_embed_server_files "${_swagger_out}" interfaces/http/openapi/embedded_files.hpp velkora::http::openapi
          kSwaggerUiFiles ${_swagger_files}
  DEPENDS velkora_embed_server_files ${_swagger_deps}
  COMMENT "Embedding the Swagger UI files"
  VERBATIM)
target_sources(velkora_http PRIVATE "${_swagger_out}")
