#include <gtest/gtest.h>

#include "args.h"
#include "core/text.h"
#include "files/io_text.h"
#include "net/http_text.h"
#include "texts.h"

namespace app {
namespace {

TEST(command_text_forms, FloatsInTheReadersStyle) {
  const std::pair<double, const char*> cases[] = {
      {1.5, "1.5"},   {1.0, "1.0"},       {0.0, "0.0"},       {-2.5, "-2.5"},   {123.456, "123.456"},
      {1e15, "1000000000000000.0"},       {1e16, "1e16"},     {1e20, "1e20"},   {1.25e20, "1.25e20"},
      {0.0001, "0.0001"}, {1e-5, "0.00001"}, {1e-6, "1e-6"},  {1.5e-7, "1.5e-7"}, {0.1, "0.1"},
  };
  for (auto [value, text] : cases) EXPECT_EQ(shortest_double_text(value), text) << value;
}

TEST(command_text_forms, IoAndUtf8Texts) {
#ifndef _WIN32  // windows_system_text_test holds the system's texts there
  EXPECT_EQ(io_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(io_error_text(21), "Is a directory (os error 21)");
  EXPECT_EQ(io_error_text(13), "Permission denied (os error 13)");
#endif

  EXPECT_TRUE(shell::valid_utf8("plain, кириллица, 😀"));
  for (const char* bad : {"\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "a\x80", "\xf0\x9f\x98"})
    EXPECT_FALSE(shell::valid_utf8(bad)) << bad;
  EXPECT_EQ(shell::utf8_lossy("a\xff" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(shell::utf8_lossy("\xe2\x82!"), "\xEF\xBF\xBD!");  // a cut sequence is one replacement
  EXPECT_EQ(shell::utf8_lossy("ok/путь"), "ok/путь");

  EXPECT_EQ(quoted_text("a\"b\\c\n\t\x01"), "\"a\\\"b\\\\c\\n\\t\\u{1}\"");
}

TEST(command_text_forms, HttpTexts) {
  EXPECT_EQ(http_status_error_text(404, "http://h/x"), "HTTP status client error (404 Not Found) for url (http://h/x)");
  EXPECT_EQ(http_status_error_text(503, "http://h/"),
            "HTTP status server error (503 Service Unavailable) for url (http://h/)");
  EXPECT_EQ(status_line_text(499), "499 <unknown status code>");
  EXPECT_EQ(http_error_text("error sending request", "http://h/", "refused"),
            "error sending request for url (http://h/): refused");
}

}  // namespace
}  // namespace app
