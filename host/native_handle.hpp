#pragma once

namespace quillo {

// A platform object (window, web view, web context) as the platform-free code sees it: an identity
// it can store and compare, never dereference. The platform backend owns the object behind it.
using NativeHandle = void*;

}  // namespace quillo
