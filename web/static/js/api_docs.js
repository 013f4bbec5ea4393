// The API's documentation page: Swagger UI over the server's own description of its routes. The session cookie
// goes with the page's requests, so "Try it out" acts as the signed-in user. No deep links: they put a link inside
// each operation's button, a control nested in a control.
window.addEventListener('DOMContentLoaded', () => {
  const element = document.getElementById('swagger-ui');
  window.SwaggerUIBundle({
    url: element.dataset.specUrl,
    domNode: element,
    deepLinking: false,
    defaultModelsExpandDepth: 0,
  });
});
