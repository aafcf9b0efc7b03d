#include "platform/linux/web_extension/media_warm_up.h"

#include <gst/gst.h>

namespace shell::linux_backend {
namespace {

// The elements the web view builds for an HLS episode (H.264 and AAC remuxed to
// fragmented MP4) and for its output; loading a factory loads its whole plugin.
constexpr const char* kFactories[] = {
    "playbin3",   "appsrc",      "appsink",      "qtdemux",  "h264parse",     "aacparse",
    "avdec_h264", "avdec_aac",   "videoconvert", "videobalance", "deinterlace", "scaletempo",
    "audioconvert", "audioresample", "volume",   "identity", "autoaudiosink",
};

void load_factory(GstElementFactory* factory) {
  GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory));
  if (loaded) gst_object_unref(loaded);
}

gpointer warm_up(gpointer) {
  // Reads the plugin registry (or builds it, on a machine's first run).
  if (!gst_init_check(nullptr, nullptr, nullptr)) return nullptr;
  for (const char* name : kFactories) {
    if (GstElementFactory* factory = gst_element_factory_find(name)) {
      load_factory(factory);
      gst_object_unref(factory);
    }
  }
  // The automatic audio output tries each audio sink in turn until one opens.
  GList* sinks = gst_element_factory_list_get_elements(
      GST_ELEMENT_FACTORY_TYPE_SINK | GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, GST_RANK_MARGINAL);
  for (GList* s = sinks; s; s = s->next) load_factory(GST_ELEMENT_FACTORY(s->data));
  gst_plugin_feature_list_free(sinks);
  return nullptr;
}

}  // namespace

void warm_media_once() {
  static gsize started = 0;
  if (!g_once_init_enter(&started)) return;
  g_thread_unref(g_thread_new("media-warm-up", warm_up, nullptr));
  g_once_init_leave(&started, 1);
}

}  // namespace shell::linux_backend
