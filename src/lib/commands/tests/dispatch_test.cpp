#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "invoke_handler.h"
#include "rich_presence/discord_rpc.h"
#include "test_app.h"

namespace app::test {
namespace {

using shell::json;

struct DispatchCase {
  const char* label;
  std::string cmd;
  json args;
  bool bytes_payload;
  bool taken;
  Answer::Kind kind;
  std::string text;  // JSON text or error text
};

std::string missing(const std::string& cmd, const std::string& key) {
  return "invalid args `" + key + "` for command `" + cmd + "`: command " + cmd + " missing required key " + key;
}
std::string mismatch(const std::string& cmd, const std::string& key, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + cmd + "`: " + reason;
}

TEST(command_dispatch, NamesArgumentsAndAnswers) {
  TempDataHome home;
  const std::string dl = "download_file_from_url";
  const json dl_args = {{"relativePath", "frags"}, {"filename", "x.ts"}};
  const std::vector<DispatchCase> cases = {
      {"case changed", "Read_json", json::object(), false, false, Answer::error, ""},
      {"upper case", "GET_APPDATA_DIR", json::object(), false, false, Answer::error, ""},
      {"trailing digit", "read_json2", json::object(), false, false, Answer::error, ""},
      {"prefix", "xwrite_json", json::object(), false, false, Answer::error, ""},
      {"one short", "download_file_from_ur", json::object(), false, false, Answer::error, ""},
      {"one off, same length", "read_local_filf", json::object(), false, false, Answer::error, ""},
      {"too short", "read_jso", json::object(), false, false, Answer::error, ""},
      {"empty", "", json::object(), false, false, Answer::error, ""},
      {"plugin name", "plugin:os|platform", json::object(), false, false, Answer::error, ""},

      {"no arguments object", "read_json", nullptr, false, true, Answer::error, missing("read_json", "filename")},
      {"arguments an array", "read_json", json::array({"a"}), false, true, Answer::error,
       missing("read_json", "filename")},
      {"read_json without filename", "read_json", json::object(), false, true, Answer::error,
       missing("read_json", "filename")},
      {"write_json without data", "write_json", {{"filename", "w.json"}}, false, true, Answer::error,
       missing("write_json", "data")},
      {"write_json without anything", "write_json", json::object(), false, true, Answer::error,
       missing("write_json", "filename")},
      {"rich presence without largeImage", "update_rich_presence", {{"details", "a"}, {"stateText", "b"}}, false,
       true, Answer::error, missing("update_rich_presence", "largeImage")},
      {"rich presence state key is camel case", "update_rich_presence",
       {{"details", "a"}, {"state_text", "b"}, {"largeImage", "c"}}, false, true, Answer::error,
       missing("update_rich_presence", "stateText")},
      {"read_local_file without path", "read_local_file", json::object(), false, true, Answer::error,
       missing("read_local_file", "path")},
      {"delete without paths", "delete_files_async", json::object(), false, true, Answer::error,
       missing("delete_files_async", "paths")},
      {"download without relativePath", dl, {{"filename", "x"}, {"url", "http://h/"}}, false, true, Answer::error,
       missing(dl, "relativePath")},
      {"download without url", dl, dl_args, false, true, Answer::error, missing(dl, "url")},

      {"bytes payload", "write_json", json::object(), true, true, Answer::error,
       mismatch("write_json", "filename",
                "command write_json expected a value for key filename but the IPC call used a bytes payload")},
      {"bytes payload, async", "read_local_file", json::object(), true, true, Answer::error,
       mismatch("read_local_file", "path",
                "command read_local_file expected a value for key path but the IPC call used a bytes payload")},

      {"url a number", dl, {{"relativePath", "frags"}, {"filename", "x"}, {"url", 5}}, false, true, Answer::error,
       mismatch(dl, "url", "invalid type: integer `5`, expected a string")},
      {"paths a text", "delete_files_async", {{"paths", "abc"}}, false, true, Answer::error,
       mismatch("delete_files_async", "paths", "invalid type: string \"abc\", expected a sequence")},
      {"paths holding a number", "delete_files_async", {{"paths", json::array({"a", 5})}}, false, true,
       Answer::error, mismatch("delete_files_async", "paths", "invalid type: integer `5`, expected a string")},
      {"paths null", "delete_files_async", {{"paths", nullptr}}, false, true, Answer::error,
       mismatch("delete_files_async", "paths", "invalid type: null, expected a sequence")},
      {"filename null", "read_json", {{"filename", nullptr}}, false, true, Answer::error,
       mismatch("read_json", "filename", "invalid type: null, expected a string")},
      {"filename boolean", "read_json", {{"filename", true}}, false, true, Answer::error,
       mismatch("read_json", "filename", "invalid type: boolean `true`, expected a string")},
      {"filename float", "read_json", {{"filename", 1.5}}, false, true, Answer::error,
       mismatch("read_json", "filename", "invalid type: floating point `1.5`, expected a string")},
      {"filename negative", "read_json", {{"filename", -3}}, false, true, Answer::error,
       mismatch("read_json", "filename", "invalid type: integer `-3`, expected a string")},
      {"filename object", "read_json", {{"filename", json::object()}}, false, true, Answer::error,
       mismatch("read_json", "filename", "invalid type: map, expected a string")},
      {"filename array", "read_json", {{"filename", json::array()}}, false, true, Answer::error,
       mismatch("read_json", "filename", "invalid type: sequence, expected a string")},
      {"quoted text escapes", "delete_files_async", {{"paths", "a\"b\n"}}, false, true, Answer::error,
       mismatch("delete_files_async", "paths", "invalid type: string \"a\\\"b\\n\", expected a sequence")},
      {"first failing key wins", "write_json", {{"filename", 1}, {"data", 2}}, false, true, Answer::error,
       mismatch("write_json", "filename", "invalid type: integer `1`, expected a string")},

      {"write answers null, extra keys ignored", "write_json",
       {{"filename", "ok.json"}, {"data", "{}"}, {"app", {{"x", 1}}}}, false, true, Answer::json, "null"},
      {"delete of nothing answers null", "delete_files_async", {{"paths", json::array()}}, false, true,
       Answer::json, "null"},
      {"rich presence without a client", "update_rich_presence",
       {{"details", ""}, {"stateText", ""}, {"largeImage", "your_image_key"}}, false, true, Answer::error,
       "Discord RPC client is not initialized"},
      {"read answers the text", "read_json", {{"filename", "ok.json"}}, false, true, Answer::json, "\"{}\""},
      {"appdata dir as text", "get_appdata_dir", {{"app", 1}}, false, true, Answer::json,
       json(home.data_dir().string()).dump()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto d = dispatch(home.app(), c.cmd, c.args, c.bytes_payload);
    ASSERT_EQ(d.taken, c.taken);
    if (!c.taken) continue;
    ASSERT_TRUE(d.answer.has_value());
    EXPECT_EQ(d.answer->kind, c.kind);
    EXPECT_EQ(d.answer->text, c.text);
  }
}

// Every name the handler takes reaches a body that answers: a call with raw bytes
// where its first key should be is refused with that key's text, never left waiting.
TEST(command_dispatch, EveryCommandIsAnswered) {
  TempDataHome home;
  const std::vector<std::pair<std::string, std::string>> first_keys = {
      {"read_json", "filename"},         {"write_json", "filename"},
      {"get_appdata_dir", ""},           {"update_rich_presence", "details"},
      {"read_local_file", "path"},       {"delete_files_async", "paths"},
      {"download_file_from_url", "relativePath"}, {"list_download_files", "relativePath"},
      {"set_aside_json", "filename"},
  };
  const auto names = command_names();
  ASSERT_EQ(names.size(), first_keys.size());
  for (const auto& [cmd, key] : first_keys) {
    SCOPED_TRACE(cmd);
    EXPECT_NE(std::find(names.begin(), names.end(), cmd), names.end());
    auto d = dispatch(home.app(), cmd, json::object(), true);
    ASSERT_TRUE(d.taken);
    ASSERT_TRUE(d.answer.has_value());
    if (key.empty()) {
      EXPECT_EQ(d.answer->kind, Answer::json);
      continue;
    }
    EXPECT_EQ(d.answer->kind, Answer::error);
    EXPECT_EQ(d.answer->text,
              mismatch(cmd, key, "command " + cmd + " expected a value for key " + key +
                                     " but the IPC call used a bytes payload"));
  }
}

TEST(command_dispatch, RejectedArgumentsTouchNothing) {
  TempDataHome home;
  dispatch(home.app(), "read_json", json::object());
  dispatch(home.app(), "write_json", {{"filename", "a.json"}});
  dispatch(home.app(), "download_file_from_url", {{"relativePath", "frags"}, {"filename", "x"}, {"url", 5}});
  EXPECT_FALSE(std::filesystem::exists(home.data_dir()));
}

TEST(command_dispatch, RichPresenceUsesTheManagedState) {
  TempDataHome home;
  home.app().manage(std::make_shared<DiscordRPC>());
  auto d = dispatch(home.app(), "update_rich_presence",
                    {{"details", "d"}, {"stateText", "s"}, {"largeImage", "your_image_key"}});
  ASSERT_TRUE(d.answer);
  EXPECT_EQ(d.answer->kind, Answer::error);
  EXPECT_EQ(d.answer->text, "Discord RPC client is not initialized");
}

TEST(command_dispatch, AnswerForms) {
  TempDataHome home;
  const std::string bytes("\x00\xff\x80{", 4);
  write_file(home.data_dir() / "frags" / "piece.ts", bytes);
  auto d = dispatch(home.app(), "read_local_file", {{"path", (home.data_dir() / "frags" / "piece.ts").string()}});
  ASSERT_TRUE(d.answer);
  ASSERT_EQ(d.answer->kind, Answer::bytes);
  EXPECT_EQ(d.answer->data, (std::vector<std::uint8_t>{0x00, 0xff, 0x80, '{'}));

  // Numbers come out in the shortest form that reads back the same.
  EXPECT_EQ(json(1.5).dump(), "1.5");
  EXPECT_EQ(json(0.0).dump(), "0.0");
  EXPECT_EQ(json(200.0).dump(), "200.0");
  EXPECT_EQ(json(0.1).dump(), "0.1");
  EXPECT_EQ(json(3.0517578125e-05).dump(), "3.0517578125e-05");
}

}  // namespace
}  // namespace app::test
