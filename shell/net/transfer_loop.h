#pragma once
// Every network transfer runs on one thread that drives a curl multi handle: waiting
// for the network holds no pool thread, so any number of slow or stalled transfers
// leave the pools free for file work.
#include <curl/curl.h>

#include <chrono>
#include <functional>

namespace shell::net {

// Hands a set-up easy handle (its callbacks included) to the loop. `done` runs on the
// loop thread once the transfer has ended, with its result; when the application is
// closing it runs with CURLE_ABORTED_BY_CALLBACK instead, and what it answers then no
// longer reaches anyone. The caller keeps `easy` alive until `done` has run. Callbacks
// of the handle run on the loop thread too: they must not block.
void start_transfer(CURL* easy, std::function<void(CURLcode)> done);

// Runs one transfer on the loop and waits for it (for callers that are on a pool
// thread of their own anyway, and for tests).
CURLcode perform(CURL* easy);

// Aborts every transfer, answers their `done`, and ends the loop thread, waiting for
// it until `deadline`. Runs once as part of the runtime's shutdown; later transfers
// end aborted at once. False when the thread was still inside the library then.
bool stop_transfers(std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

}  // namespace shell::net
