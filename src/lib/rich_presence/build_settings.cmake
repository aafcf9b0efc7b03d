# Deployment settings the native side needs at compile time, taken from the same
# config/settings.json the front end reads, for the profile chosen at configure time.
cmake_path(SET _settings_file NORMALIZE "${CMAKE_CURRENT_LIST_DIR}/../../../config/settings.json")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_settings_file})
file(READ ${_settings_file} _settings)
string(JSON MORVALE_DISCORD_APP_ID GET "${_settings}" "${MORVALE_PROFILE}" discordAppId)
string(JSON MORVALE_RICH_PRESENCE_CAPTION GET "${_settings}" "${MORVALE_PROFILE}" richPresenceCaption)
if(NOT MORVALE_DISCORD_APP_ID MATCHES "^[0-9]+$")
  message(FATAL_ERROR "discordAppId of profile ${MORVALE_PROFILE} must be decimal digits")
endif()
if(MORVALE_RICH_PRESENCE_CAPTION MATCHES "\\)settings\"")
  message(FATAL_ERROR "richPresenceCaption of profile ${MORVALE_PROFILE} cannot hold ')settings\"'")
endif()
set(_generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${_generated}/app/build_settings.h @ONLY CONTENT [[
#pragma once
// Generated at configure time from config/settings.json (profile "@MORVALE_PROFILE@").
#include <string_view>

namespace app::settings {
inline constexpr std::string_view kProfile = R"settings(@MORVALE_PROFILE@)settings";
inline constexpr std::string_view kDiscordAppId = R"settings(@MORVALE_DISCORD_APP_ID@)settings";
inline constexpr std::string_view kRichPresenceCaption = R"settings(@MORVALE_RICH_PRESENCE_CAPTION@)settings";
}  // namespace app::settings
]])
add_library(app_build_settings INTERFACE)
target_include_directories(app_build_settings INTERFACE ${_generated})

