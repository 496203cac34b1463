#pragma once

#include "host/gtk/toolkit.hpp"

namespace quillo::gtk {

// Cancels every download that `source` (the object that starts them: the GTK 4 engine's network
// session, the GTK 3 engine's web context) starts, before it writes anything: the shell saves no
// file.
void cancel_downloads(gpointer source);

// Whether the view shows `response` itself: one of a type it cannot show, or one its server marks
// as an attachment, would become a download.
bool shows_response(WebKitResponsePolicyDecision* response);

}  // namespace quillo::gtk
