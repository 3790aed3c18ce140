// What Windows reads from the programs' resources: the version that Explorer
// shows, and the manifest that the loader applies when a program starts.
#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// A built program, by its path from the folder of this test.
std::string built(const char *relative) {
  char path[MAX_PATH];
  // The returned length bounds the string, and everything after the last backslash is then cut.
  // From C:\b\app\t.exe, "..\cli\kolvex-cli.exe" gives C:\b\app\..\cli\kolvex-cli.exe, whatever
  // the current folder is.
  std::string self(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
  return self.substr(0, self.find_last_of('\\') + 1) + relative;
}

struct Program {
  const char *path; // from this test's folder
  const char *file_name;
};

// GoogleTest finds this by argument-dependent lookup. Without it a parameter would be printed as
// raw bytes, pointers included.
void PrintTo(const Program &program, std::ostream *out) { *out << program.file_name; }

const Program programs[] = {{"kolvex.exe", "kolvex.exe"},
                            {"..\\cli\\kolvex-cli.exe", "kolvex-cli.exe"}};

// The program's manifest as the loader takes it, or INVALID_HANDLE_VALUE.
HANDLE activation_context(const std::string &path) {
  ACTCTXA context{};
  context.cbSize = sizeof context;
  // Without this flag lpResourceName is ignored.
  context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  context.lpSource = path.c_str();
  context.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
  // A valid handle belongs to the caller, who gives it back with ReleaseActCtx.
  return CreateActCtxA(&context);
}

std::string string_value(const std::vector<char> &info, const std::string &name) {
  char *value = nullptr;
  UINT length = 0;
  std::string key = "\\StringFileInfo\\040904B0\\" + name;
  // The marker equals no expected text, so an absent value shows up as a readable mismatch instead
  // of a null pointer.
  if (!VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void **>(&value), &length))
    return "(missing)";
  // The pointer leads into info; returning a std::string copies the text up to its terminating
  // null.
  return value;
}

class Resources : public testing::TestWithParam<Program> {};

TEST_P(Resources, VersionNamesTheProductAndItsVersion) {
  std::string path = built(GetParam().path);
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
  // Zero means that no version information could be found, so the test stops before it makes an
  // empty buffer.
  ASSERT_GT(size, 0u) << path;
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT length = 0;
  // The root block "\" is the fixed binary part; fixed points into info and is valid only as long
  // as that buffer.
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void **>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
  // MAKELONG takes the low word first. Version 2.5.1 gives 0x00020005 here and 0x00010000 below,
  // where the fourth part is 0.
  const DWORD high = MAKELONG(KOLVEX_VERSION_MINOR, KOLVEX_VERSION_MAJOR);
  const DWORD low = MAKELONG(0, KOLVEX_VERSION_PATCH);
  EXPECT_EQ(fixed->dwFileVersionMS, high);
  EXPECT_EQ(fixed->dwFileVersionLS, low);
  EXPECT_EQ(fixed->dwProductVersionMS, high);
  EXPECT_EQ(fixed->dwProductVersionLS, low);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  EXPECT_EQ(string_value(info, "ProductName"), "Kolvex");
  EXPECT_EQ(string_value(info, "LegalCopyright"), "Copyright (c) The Kolvex developers");
  EXPECT_EQ(string_value(info, "ProductVersion"), KOLVEX_VERSION);
  EXPECT_EQ(string_value(info, "FileVersion"), KOLVEX_VERSION);
  EXPECT_EQ(string_value(info, "OriginalFilename"), GetParam().file_name);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(string_value(info, "FileDescription").rfind("Kolvex ", 0), 0u);
}

// A manifest that the loader rejects keeps the program from starting at all.
TEST_P(Resources, ManifestIsValidAndKeepsTheAnsiCodePage) {
  std::string path = built(GetParam().path);
  HANDLE context = activation_context(path);
  ASSERT_NE(context, INVALID_HANDLE_VALUE) << path << ": error " << GetLastError();
  ReleaseActCtx(context);

  // Mapped as data, the program's resources can be read without running any of its code.
  HMODULE program = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(program, nullptr);
  HRSRC resource = FindResourceA(program, CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST);
  ASSERT_NE(resource, nullptr);
  // The resource has no promised terminating null, so its size is passed. The copy must come
  // before FreeLibrary, which unmaps the bytes.
  std::string text(static_cast<const char *>(LockResource(LoadResource(program, resource))),
                   SizeofResource(program, resource));
  FreeLibrary(program);
  // UTF-8 as the process's code page would change what every byte string
  // means to the -A calls that the programs make.
  EXPECT_EQ(text.find("<activeCodePage"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Programs, Resources, testing::ValuesIn(programs),
                         [](const testing::TestParamInfo<Program> &info) {
                           std::string name;
                           // Test names may not hold dots or hyphens: "kolvex-cli.exe" becomes
                           // "kolvexcliexe". Names must also stay distinct after this.
                           for (const char *c = info.param.file_name; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c)))
                               name += *c;
                           return name;
                         });

TEST(WindowManifest, AsksForPerMonitorDpiAwarenessV2) {
  HANDLE context = activation_context(built("kolvex.exe"));
  ASSERT_NE(context, INVALID_HANDLE_VALUE);
  // Starting empty, the buffer fails the comparison below if the query writes nothing.
  wchar_t value[64] = L"";
  SIZE_T written = 0;
  // The buffer size counts wide characters, not bytes. Both checks are EXPECT, so a failure still
  // reaches the release.
  EXPECT_TRUE(QueryActCtxSettingsW(0, context,
                                   L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                                   L"dpiAwareness", value, std::size(value), &written));
  EXPECT_STREQ(value, L"PerMonitorV2");
  ReleaseActCtx(context);
}

} // namespace
