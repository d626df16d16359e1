// An answer cut short says nothing about the link to the server: it fails
// its object alone (as damaged content), so that a sync of everything goes
// on with the other objects.
#pragma once

class HTTPResponse;

// MVException 75 (invalid data) when the answer announced a Content-Length
// that its body does not have.
void CheckBodyComplete(HTTPResponse& response);
