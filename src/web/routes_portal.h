#pragma once

namespace web {

class Router;

/// The repair's public tracking page and what the client does there, open to anyone who holds the link:
/// "/r/{token}", its photos "/r/{token}/photo/{photo_id}", the quote's acceptance and refusal. Then the staff's side
/// (repairs.write): sharing the link with the client, and the quote decision taken at the counter.
void register_portal_routes(Router& router);

} // namespace web
