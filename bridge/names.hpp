#pragma once

#include <string_view>

// Names the host and the page scripts must agree on, each written once.
namespace quillo {

// The channel-data group and its fetch, the one group command exempt from the access check.
inline constexpr std::string_view kChannelGroup = "__KORVO_CHANNEL__";
inline constexpr std::string_view kChannelFetchCommand = "plugin:__KORVO_CHANNEL__|fetch";
static_assert(kChannelFetchCommand.substr(7, kChannelGroup.size()) == kChannelGroup);

// The page globals through which the host delivers events to page listeners.
inline constexpr std::string_view kListenersFunction =
    "__internal_unstable_listeners_function_id__";
inline constexpr std::string_view kListenersObject = "__internal_unstable_listeners_object_id__";

}  // namespace quillo
