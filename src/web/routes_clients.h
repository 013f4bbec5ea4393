#pragma once

namespace web {

class Router;

/// The client pages: the list "/clients" and its live-search fragment "/clients/list", the JSON picker
/// "/clients/picker", creation "/clients/new", a client's record "/clients/{client_id}" and its deletion
/// "/clients/{client_id}/delete". The fixed paths are registered before the client's record.
void register_client_routes(Router& router);

} // namespace web
