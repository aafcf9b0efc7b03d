// Start-up leaves freed heap behind (decompressed assets, the page's first answers,
// WebKit's and GTK's own start), which glibc keeps for later use. Once the page has
// loaded and its start-up has settled, the shell gives that memory back to the system,
// and asks its web-process module to do the same in the web process. Once per process.
#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace shell::linux_backend {

// The message the shell sends the module when the moment has come; its reply (a boolean)
// says that the web process has trimmed its heap.
inline constexpr const char* kTrimMessage = "morvale:trim/1";
// How long after the page's load the moment comes: the page's own start-up (its later
// chunks, the first calls and caches) is over by then.
inline constexpr unsigned kSettleMs = 3000;

// Watches the view for its first finished load. Test builds: MORVALE_TEST_TRIM_LOG names
// a file that gets "shell <ms after the load>" when the shell trims and "web <1|0>" when
// the web process answers.
void trim_heaps_once_settled(WebKitWebView* view);

}  // namespace shell::linux_backend
