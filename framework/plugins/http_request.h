// Reads the page's request (`fetch`'s `clientConfig`) into one the transfer
// can send: the method, the headers the page may set, the body, the time-out
// and the redirect count, and the URL in normal form once the scope allows it.
#pragma once

#include "framework/command.h"
#include "framework/plugins/http_transfer.h"
#include "framework/url_scope.h"

namespace fw {

Result<HttpRequest> read_fetch_arguments(const CommandCall& call, const UrlScope& scope);

}  // namespace fw
