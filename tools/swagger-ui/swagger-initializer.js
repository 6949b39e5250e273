// The served Swagger UI shows the server's own OpenAPI document and nothing else.
window.onload = function () {
  window.ui = SwaggerUIBundle({
    url: "/api-doc/openapi.json",
    dom_id: "#swagger-ui",
    deepLinking: true,
    presets: [SwaggerUIBundle.presets.apis, SwaggerUIStandalonePreset],
    plugins: [SwaggerUIBundle.plugins.DownloadUrl],
    layout: "StandaloneLayout",
  });
};
