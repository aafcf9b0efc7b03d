#pragma once
#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "core/invoke.h"
#include "core/runtime.h"
#include "texts.h"

namespace app {

inline std::atomic<std::uint64_t> g_next_job_id{1};

// Runs job on the blocking pool and hands its result to answer there. A job that
// throws ends the call with the runtime's "task N panicked" text, so the page never
// waits forever.
template <class Job, class Answer>
void run_blocking_job(shell::Resolver resolver, Job job, Answer answer) {
  const auto id = g_next_job_id++;
  shell::runtime::spawn_blocking([id, resolver = std::move(resolver), job = std::move(job),
                                  answer = std::move(answer)]() mutable {
    try {
      answer(resolver, job());
    } catch (const std::exception& e) {
      resolver.reject("task " + std::to_string(id) + " panicked with message " + quoted_text(e.what()));
    } catch (...) {
      resolver.reject("task " + std::to_string(id) + " panicked");
    }
  });
}

}  // namespace app
