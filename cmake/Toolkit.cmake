# The toolkit the shell is built on: GTK 4 with WebKitGTK 6.0, or GTK 3 with the engine's GTK 3
# API (webkit2gtk-4.1). GTK 4 before 4.14 has no way to hand the page's accessibility tree to the
# desktop's screen readers, so "auto" takes GTK 4 only from 4.14 on, with the engine's GTK 4 API
# there, and GTK 3 otherwise. Gives the target quillo_toolkit, which carries the libraries and
# QUILLO_GTK (3 or 4) for the code that sees them.
set(QUILLO_GTK "auto" CACHE STRING "Toolkit: 3 (GTK 3, webkit2gtk-4.1), 4 (GTK 4, webkitgtk-6.0) or auto")
set_property(CACHE QUILLO_GTK PROPERTY STRINGS auto 3 4)

if(QUILLO_GTK STREQUAL "auto")
  pkg_check_modules(QUILLO_GTK4_PROBE QUIET "gtk4>=4.14" webkitgtk-6.0)
  if(QUILLO_GTK4_PROBE_FOUND)
    set(QUILLO_GTK_VERSION 4)
  else()
    set(QUILLO_GTK_VERSION 3)
  endif()
elseif(QUILLO_GTK MATCHES "^[34]$")
  set(QUILLO_GTK_VERSION ${QUILLO_GTK})
else()
  message(FATAL_ERROR "QUILLO_GTK must be auto, 3 or 4, got '${QUILLO_GTK}'")
endif()

if(QUILLO_GTK_VERSION EQUAL 4)
  pkg_check_modules(QUILLO_TOOLKIT REQUIRED IMPORTED_TARGET gtk4 gtk4-x11 webkitgtk-6.0)
else()
  pkg_check_modules(QUILLO_TOOLKIT REQUIRED IMPORTED_TARGET gtk+-3.0 gtk+-x11-3.0 webkit2gtk-4.1)
endif()
# Whether the page's accessibility tree reaches the desktop's screen readers.
if(QUILLO_GTK_VERSION EQUAL 3 OR QUILLO_TOOLKIT_gtk4_VERSION VERSION_GREATER_EQUAL 4.14)
  set(QUILLO_PAGE_ACCESSIBLE ON)
else()
  set(QUILLO_PAGE_ACCESSIBLE OFF)
  message(WARNING "GTK ${QUILLO_TOOLKIT_gtk4_VERSION} hands no page to screen readers: GTK 4 does "
                  "from 4.14 on, GTK 3 (-DQUILLO_GTK=3) on every release")
endif()
message(STATUS "Toolkit: GTK ${QUILLO_GTK_VERSION}")
set(QUILLO_GTK_VERSION ${QUILLO_GTK_VERSION} CACHE INTERNAL "The toolkit the build chose")
set(QUILLO_PAGE_ACCESSIBLE ${QUILLO_PAGE_ACCESSIBLE} CACHE INTERNAL "Screen readers reach the page")

add_library(quillo_toolkit INTERFACE)
target_compile_definitions(quillo_toolkit INTERFACE QUILLO_GTK=${QUILLO_GTK_VERSION})
target_link_libraries(quillo_toolkit INTERFACE PkgConfig::QUILLO_TOOLKIT)
