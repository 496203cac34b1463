#pragma once

#include <string_view>

// The page-script templates, embedded at build time from the .js files in this folder. Each one
// is the file's text, placeholders included; page_scripts.hpp renders them.
namespace quillo::scripts {

extern const std::string_view kBase;               // base.js
extern const std::string_view kIpc;                // ipc.js
extern const std::string_view kProcessIpcMessage;  // process_ipc_message.js
extern const std::string_view kMetadata;           // metadata.js
extern const std::string_view kFreezePrototype;    // freeze_prototype.js
extern const std::string_view kPattern;            // pattern.js
extern const std::string_view kDispatcher;         // dispatcher.js
extern const std::string_view kCore;               // core.js
extern const std::string_view kEventInit;          // event_init.js
extern const std::string_view kPath;               // path.js
extern const std::string_view kEventPlugin;        // event_plugin.js
extern const std::string_view kDrag;               // drag.js
extern const std::string_view kPrint;              // print.js
extern const std::string_view kZoom;               // zoom.js
extern const std::string_view kMouseButton;        // mouse_button.js
extern const std::string_view kEditKey;            // edit_key.js
extern const std::string_view kRelay;              // relay.js
extern const std::string_view kPort;               // port.js

}  // namespace quillo::scripts
