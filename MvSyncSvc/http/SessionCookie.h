// The server's session outlives the service's process. The service starts a
// fresh copy of itself after every session, and its cookie store lives in
// the process only; a server that asks for the session on every request
// would refuse the fresh copy's first request and make it sign in again,
// sending the password once more. So the cookie of a sign-in is kept in
// the settings (SESSIONID, stored protected as the password is) and given
// back to the process's cookie store before its first request to the
// server.
#pragma once

class HTTPRequest;
class URL;

namespace sessioncookie {

// After a sign-in: keeps the cookie that the process now holds for the
// server's address.
void Keep(const URL& server);

// Before a request to the product server: when the process holds no cookie
// for it, the kept one is put in place.
void Restore(const HTTPRequest& request);

}  // namespace sessioncookie
