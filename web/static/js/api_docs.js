// The API's documentation page: Swagger UI over the server's own description of its routes. The session cookie
// goes with the page's requests, so "Try it out" acts as the signed-in user.
window.addEventListener('DOMContentLoaded', () => {
  const element = document.getElementById('swagger-ui');
  window.SwaggerUIBundle({
    url: element.dataset.specUrl,
    domNode: element,
    deepLinking: true,
    defaultModelsExpandDepth: 0,
  });
});
