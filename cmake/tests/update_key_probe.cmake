# Runs the update key check alone, as a configure would: cmake -DMORVALE_UPDATE_PUBKEY=... -P this file.
include(${CMAKE_CURRENT_LIST_DIR}/../update_key.cmake)
cmake_minimum_required(VERSION 3.25)
morvale_update_pubkey(key)
message(STATUS "key accepted: [${key}]")
