#pragma once

#include <webkit/webkit.h>

namespace quillo::gtk {

// Cancels every download of `session` before it writes anything: the shell saves no file.
void cancel_downloads(WebKitNetworkSession* session);

// Whether the view shows `response` itself: one of a type it cannot show, or one its server marks
// as an attachment, would become a download.
bool shows_response(WebKitResponsePolicyDecision* response);

}  // namespace quillo::gtk
