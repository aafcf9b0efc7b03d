#pragma once
#include <filesystem>
#include <string>

#include "core/invoke.h"
#include "core/result.h"

namespace app {

// Fetches url with GET and stores the body as <data_dir>/<relative_path>/<filename>.
// The body streams into a temporary beside the file, which replaces the file only once
// the body is complete: a failed call leaves an earlier file of that name as it was.
// Answers the body's size in MiB. Blocks the calling thread for the whole transfer
// (tests and benchmarks; the command itself never waits).
shell::Result<double> download_file_from_url(const shell::Result<std::filesystem::path>& data_dir,
                                             const std::string& relative_path, const std::string& filename,
                                             const std::string& url);

// The command once its arguments are read: the transfer runs on the transfer loop,
// which answers resolver.
void start_download(shell::Result<std::filesystem::path> data_dir, std::string relative_path,
                    std::string filename, std::string url, shell::Resolver resolver);

}  // namespace app
