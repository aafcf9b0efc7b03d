// The executable's own resources, read back through the system's resource functions.
// This program links the same resource object as the application's executable.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

#pragma pack(push, 2)
struct GroupIconEntry {
  BYTE width, height, colors, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
struct GroupIconHeader {
  WORD reserved, type, count;
};
#pragma pack(pop)

std::string_view resource(LPCWSTR name, LPCWSTR type) {
  HRSRC r = FindResourceW(nullptr, name, type);
  if (!r) return {};
  HGLOBAL g = LoadResource(nullptr, r);
  return {static_cast<const char*>(LockResource(g)), SizeofResource(nullptr, r)};
}

TEST(Resources, icon_holds_six_png_images_in_order) {
  const auto group = resource(MAKEINTRESOURCEW(1), RT_GROUP_ICON);
  ASSERT_GE(group.size(), sizeof(GroupIconHeader));
  GroupIconHeader h;
  std::memcpy(&h, group.data(), sizeof h);
  ASSERT_EQ(h.type, 1);
  ASSERT_EQ(h.count, 6);
  ASSERT_EQ(group.size(), sizeof h + 6 * sizeof(GroupIconEntry));
  const int sizes[] = {32, 16, 24, 48, 64, 256};
  for (int i = 0; i < 6; ++i) {
    GroupIconEntry e;
    std::memcpy(&e, group.data() + sizeof h + i * sizeof e, sizeof e);
    EXPECT_EQ(e.width == 0 ? 256 : e.width, sizes[i]) << i;  // 0 stands for 256
    EXPECT_EQ(e.height == 0 ? 256 : e.height, sizes[i]) << i;
    EXPECT_EQ(e.bit_count, 32) << i;
    const auto image = resource(MAKEINTRESOURCEW(e.id), RT_ICON);
    ASSERT_EQ(image.size(), e.bytes) << i;
    EXPECT_TRUE(image.starts_with("\x89PNG\r\n\x1a\n")) << i;
  }
}

std::wstring version_value(const std::vector<char>& info, const std::wstring& key) {
  wchar_t* text = nullptr;
  UINT len = 0;
  const std::wstring path = L"\\StringFileInfo\\000004b0\\" + key;
  if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&text), &len) || !text) return L"<none>";
  return std::wstring(text, len && text[len - 1] == 0 ? len - 1 : len);
}

TEST(Resources, version_names_the_product_and_its_version_language_neutral) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const DWORD size = GetFileVersionInfoSizeW(self, nullptr);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(self, 0, size, info.data()));

  EXPECT_EQ(version_value(info, L"ProductName"), L"morvale");
  EXPECT_EQ(version_value(info, L"FileDescription"), L"morvale");
  EXPECT_EQ(version_value(info, L"ProductVersion"), L"1.0.0");
  EXPECT_EQ(version_value(info, L"FileVersion"), L"1.0.0");

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 1));  // 1.0
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);              // .0.0
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 1));
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &len));
  ASSERT_EQ(len, 4u);
  EXPECT_EQ(translation[0], 0);     // language neutral
  EXPECT_EQ(translation[1], 1200);  // Unicode
}

TEST(Resources, manifest_asks_for_common_controls_6) {
  const auto manifest = resource(MAKEINTRESOURCEW(1), RT_MANIFEST);
  EXPECT_NE(manifest.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"), std::string_view::npos)
      << manifest;
}

// What the system read from the manifest, asked of the process's activation context.
std::wstring manifest_setting(const wchar_t* ns, const wchar_t* name) {
  wchar_t value[64] = {};
  SIZE_T written = 0;
  if (!QueryActCtxSettingsW(0, nullptr, ns, name, value, std::size(value), &written)) return L"<none>";
  return value;
}

TEST(Resources, manifest_declares_per_monitor_dpi_and_long_paths) {
  constexpr auto k2005 = L"http://schemas.microsoft.com/SMI/2005/WindowsSettings";
  constexpr auto k2016 = L"http://schemas.microsoft.com/SMI/2016/WindowsSettings";
  EXPECT_EQ(manifest_setting(k2016, L"dpiAwareness"), L"PerMonitorV2");
  EXPECT_EQ(manifest_setting(k2005, L"dpiAware"), L"true/pm");
  EXPECT_EQ(manifest_setting(k2016, L"longPathAware"), L"true");
}

TEST(Resources, manifest_names_windows_10_as_supported) {
  // The system's own reading of the manifest, as an activation context made from it.
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  ACTCTXW request{};
  request.cbSize = sizeof request;
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = self;
  request.lpResourceName = MAKEINTRESOURCEW(1);
  HANDLE context = CreateActCtxW(&request);
  ASSERT_NE(context, INVALID_HANDLE_VALUE) << GetLastError();
  std::vector<char> buf(4096);
  SIZE_T needed = 0;
  const BOOL read = QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext, buf.data(),
                                 buf.size(), &needed);
  ReleaseActCtx(context);
  ASSERT_TRUE(read) << GetLastError();
  // The record as Windows 10 (1903 on) and Wine lay it out, with MaxVersionTested,
  // which mingw-w64's header predates.
  struct Element {
    GUID id;
    ACTCTX_COMPATIBILITY_ELEMENT_TYPE type;
    ULONGLONG max_version_tested;
  };
  struct Information {
    DWORD count;
    Element elements[1];
  };
  const auto* info = reinterpret_cast<const Information*>(buf.data());
  // {8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}: Windows 10 and 11.
  constexpr GUID kWindows10 = {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}};
  bool windows10 = false;
  for (DWORD i = 0; i < info->count; ++i)
    windows10 |= info->elements[i].type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS && info->elements[i].id == kWindows10;
  EXPECT_TRUE(windows10) << info->count << " elements";
}

}  // namespace
