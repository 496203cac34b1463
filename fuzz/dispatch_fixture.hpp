#pragma once

#include <string>
#include <string_view>

#include <boost/url/parse.hpp>

#include "bridge/channel.hpp"
#include "bridge/dispatcher.hpp"
#include "core/permissions.hpp"

namespace quillo::fuzz {

inline constexpr std::string_view kInvokeKey = "QuilloFuzzInvokeKey0";

// The dispatcher as the shell builds it, for a page on the test address, with the built-in groups.
// Channel data waits under ids 1 and 2 before every input, so the channel fetch's success path is
// reachable too.
struct DispatchFixture {
  PermissionTable permissions = make_permission_table();
  PendingChannelData pending;
  Dispatcher dispatcher{permissions,
                        boost::urls::url(*boost::urls::parse_uri("http://127.0.0.1:47811/app/")),
                        std::string(kInvokeKey)};

  DispatchFixture() {
    for (auto& group : make_builtin_groups(pending)) dispatcher.add_group(std::move(group));
  }

  void refill_channel_data() {
    pending.put("main", 1, JsonResult{R"({"data":[1,2,3]})"});
    pending.put("main", 2, BytesResult{{0, 1, 2, 255}});
  }
};

}  // namespace quillo::fuzz
