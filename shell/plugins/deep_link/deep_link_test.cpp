#include <gtest/gtest.h>

#include "core/process_args.h"
#include "deep_link.h"

namespace shell {
namespace {

const std::vector<std::string> kSchemes = {"mrvl"};

TEST(deep_link, the_link_is_the_one_argument_after_the_program_path) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> link;
  };
  const Case cases[] = {
      {{"/bin/m", "mrvl://anime?id=5"}, "mrvl://anime?id=5"},
      {{"/bin/m", "MRVL://anime?id=5"}, "mrvl://anime?id=5"},
      {{"/bin/m", "  mrvl://auth?a=1#x "}, "mrvl://auth?a=1#x"},
      {{"/bin/m", "mrvl:profile/neo"}, "mrvl:profile/neo"},
      {{"/bin/m", "mrvl://тайтл"}, "mrvl://%D1%82%D0%B0%D0%B9%D1%82%D0%BB"},
      {{"/bin/m"}, std::nullopt},
      {{}, std::nullopt},
      {{"/bin/m", "mrvl://anime?id=5", "--flag"}, std::nullopt},
      {{"mrvl://anime?id=5"}, std::nullopt},
      {{"/bin/m", "https://example.com/"}, std::nullopt},
      {{"/bin/m", "mrvlx://anime"}, std::nullopt},
      {{"/bin/m", "anime?id=5"}, std::nullopt},
      {{"/bin/m", "mrvl://a b:99999"}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(launch_link(c.args, kSchemes), c.link) << testing::PrintToString(c.args);
}

struct Answer final : Resolver::Sink {
  std::string json_text, error;
  void ok_json(std::string t) override { json_text = std::move(t); }
  void ok_bytes(std::vector<std::uint8_t>) override {}
  void err(std::string t) override { error = std::move(t); }
};

std::string get_current(AppHandle& app, DeepLinkPlugin& plugin) {
  auto answer = std::make_shared<Answer>();
  Invoke call{.cmd = "plugin:deep-link|get_current", .resolver = Resolver(answer)};
  EXPECT_TRUE(plugin.handle(app, "get_current", call));
  return answer->json_text;
}

struct Harness {
  AppHandle app{Context{}};
  std::vector<std::pair<std::string, json>> events;
  Harness() {
    app.event_sink = [this](const std::string& e, const json& p) { events.emplace_back(e, p); };
  }
};

TEST(deep_link, matching_links_replace_the_current_links_and_reach_the_page) {
  char prog[] = "/bin/m", link[] = "mrvl://profile/neo";
  char* argv[] = {prog, link};
  set_process_args(2, argv);
  Harness h;
  DeepLinkPlugin plugin;
  ASSERT_TRUE(plugin.setup(h.app, json::parse(R"({"desktop":{"schemes":["mrvl"]}})")));
  EXPECT_EQ(get_current(h.app, plugin), R"(["mrvl://profile/neo"])") << "the launch's own link is kept";

  h.events.clear();
  plugin.handle_args(h.app, {"/bin/m", "MRVL://anime?id=5"});
  plugin.handle_args(h.app, {"/bin/m"});
  plugin.handle_args(h.app, {"/bin/m", "https://x.example/"});
  plugin.handle_args(h.app, {"/bin/m", "mrvl://a", "mrvl://b"});
  ASSERT_EQ(h.events.size(), 1u);
  EXPECT_EQ(h.events[0].first, "deep-link://new-url");
  EXPECT_EQ(h.events[0].second, json::array({"mrvl://anime?id=5"}));
  EXPECT_EQ(get_current(h.app, plugin), R"(["mrvl://anime?id=5"])");
  set_process_args(0, argv);
}

TEST(deep_link, without_settings_nothing_is_recognised) {
  for (const json& config : {json(), json::object(), json::parse(R"({"desktop":{"schemes":[]}})")}) {
    Harness h;
    DeepLinkPlugin plugin;
    ASSERT_TRUE(plugin.setup(h.app, config));
    plugin.handle_args(h.app, {"/bin/m", "mrvl://anime?id=5"});
    EXPECT_TRUE(h.events.empty()) << config;
    EXPECT_EQ(get_current(h.app, plugin), "null") << config;
  }
}

}  // namespace
}  // namespace shell
