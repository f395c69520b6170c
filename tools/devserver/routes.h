#pragma once

#include <httplib.h>

#include "control.h"
#include "store.h"
#include "tokens.h"

// The HTTP face of the store: every endpoint under /api/v1, bearer-token checks, permission
// checks and error bodies of the form {"title": ..., "detail": ...}.
namespace tallybrook::devserver {

// Routes every request of the server. control is null unless test control is on; then it sees
// each request first (its own routes, the request log and injected faults). With prepare, the
// answers to reads are kept and sent again, uncompressed, until the next request that may change
// something.
void InstallRoutes(httplib::Server& server, Store& store, const Tokens& tokens, Control* control,
                   bool prepare = false);

}  // namespace tallybrook::devserver
