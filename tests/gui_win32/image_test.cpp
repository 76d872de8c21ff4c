// The module's pictures on Windows: the plug-in DLL carries the same ones this program has, and
// a resource asked for without somewhere to put it is refused. Pictures as every backend gives
// them: tests/kit/image_test.cpp.
#include <windows.h>

#include <cstdlib>
#include <vector>

#include "platform/os/resources.h"
#include "surface.h"

namespace velmora_test {
namespace {

using gui::CBitmap;

// The plug-in DLL carries the same pictures (VELMORA_MODULE names it; the wine scripts set it).
TEST(Resources, ThePluginModuleCarriesThePictures) {
    const char* module = std::getenv("VELMORA_MODULE");
    if (!module || !*module) GTEST_SKIP() << "VELMORA_MODULE is not set";
    // Loading as a data file maps the module for resource lookups without running its DllMain.
    HMODULE dll = LoadLibraryExA(module, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(dll, nullptr) << module;
    for (int id = 0; id <= 5; ++id) {
        HRSRC found = FindResourceA(dll, MAKEINTRESOURCEA(id), "DATA");
        ASSERT_NE(found, nullptr) << "resource " << id;
        // The pointer leads into the mapped module and needs no unlocking, but it is valid only
        // until FreeLibrary, so decoding has to happen inside the loop.
        const void* bytes = LockResource(LoadResource(dll, found));
        DWORD size = SizeofResource(dll, found);
        // Built from this program's own resource of the same id, as the size to compare with.
        CBitmap here(id);
        int w = 0, h = 0;
        std::vector<std::uint32_t> pixels;
        ASSERT_TRUE(gui::decodeImage(bytes, size, &w, &h, &pixels)) << "resource " << id;
        EXPECT_EQ(w, here.getWidth()) << "resource " << id;
        EXPECT_EQ(h, here.getHeight()) << "resource " << id;
    }
    FreeLibrary(dll);
}

TEST(Resources, MissingOutputsAreRefused) {
    const void* data = &data;
    std::size_t size = 99;
    EXPECT_FALSE(os::moduleResource(0, nullptr, &size));
    EXPECT_FALSE(os::moduleResource(0, &data, nullptr));
    EXPECT_EQ(data, static_cast<const void*>(&data));
    EXPECT_EQ(size, 99u);
}

}  // namespace
}  // namespace velmora_test
