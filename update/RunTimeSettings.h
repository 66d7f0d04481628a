#pragma once

namespace morvel {

class HttpClient;

// The settings put in place right before the update's GET: the request's user agent, connection and
// cache headers, the cookie store on, and the route of each request (ChooseUpdateRoute, its reading of
// the system's settings bounded by the client's connect time-out). Every other setting keeps its default.
void ApplyRunTimeSettings(HttpClient& http);

} // namespace morvel
