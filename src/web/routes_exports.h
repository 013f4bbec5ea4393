#pragma once

namespace web {

class Router;

/// The exports page "/exports" and its files "/exports/{kind}.csv" and "/exports/{kind}.xlsx".
void register_export_routes(Router& router);

} // namespace web
