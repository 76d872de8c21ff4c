// Images by number: loaded once from the module's resources or the named file next to the
// module, failures reported once; plug-in-relative paths; the debug log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "editor/images.h"
#include "effect_fixture.h"
#include "platform/os/debuglog.h"
#include "platform/os/resources.h"
#include "recording_context.h"
#include "runtime/paths.h"

namespace {

// Checks image lookup by number, the drawing helpers, paths next to the module and the debug log
// file. The Images tests share a fixture that gives the effect a new scratch folder as its image
// directory and diverts its log lines into a list, so a load can be judged by slot size, handle
// and lines logged. The two hooks are free functions, so they reach the test's state through the
// globals here. The path and log tests stand apart from the fixture and call the functions
// directly.
std::vector<std::string> loggedLines;
std::string imageFolder;

int captureLog(const std::string& line) {
    loggedLines.push_back(line);
    return 1;
}
std::string testImageFolder() { return imageFolder; }

std::string scratchDirectory() {
    // mkdtemp writes the chosen name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/velmora-images.XXXXXX";
    const char* made = mkdtemp(pattern);
    // Callers append bare file names, hence the trailing slash; an empty string means that no
    // directory was made.
    return made ? std::string(made) + "/" : std::string();
}

class Images : public ::testing::Test {
protected:
    void SetUp() override {
        // The globals outlive the fixture object, so lines from an earlier test would otherwise
        // count in this one.
        loggedLines.clear();
        imageFolder = scratchDirectory();
        // A fatal failure here makes the framework skip the test body.
        ASSERT_FALSE(imageFolder.empty());
        fx.debugLogLine = captureLog;
        fx.imageDirectory = testImageFolder;
    }
    void TearDown() override { std::system(("rm -rf '" + imageFolder + "'").c_str()); }

    EffectInstance e;
    // Bound while the fixture is constructed, so e must stay declared before it.
    TQuenraEffect& fx = *e.fx;
};

TEST_F(Images, EveryResourceHasTheSizeTheLayoutExpects) {
    const struct {
        int index;
        double width, height;
    } cases[] = {{0, 99, 99}, {1, 99, 99}, {2, 99, 99}, {3, 50, 50}, {4, 133, 100}, {5, 102, 100}};
    for (const auto& c : cases) {
        quenra::TImageSlot& slot = fx.imageLookup(c.index);
        ASSERT_NE(slot.handle, nullptr) << c.index;
        EXPECT_EQ(slot.width, c.width) << c.index;
        EXPECT_EQ(slot.height, c.height) << c.index;
        EXPECT_EQ(TovekImageWidth(slot.handle), c.width);
    }
    // The same entry and handle on later lookups: decoded once per instance.
    TTovekImage* first = fx.imageLookup(4).handle;
    EXPECT_EQ(fx.imageLookup(4).handle, first);
    EXPECT_TRUE(loggedLines.empty());
}

TEST_F(Images, AFailedLoadIsReportedOnceWithTheFullPath) {
    fx.declareFileName(9, "missing.png");
    quenra::TImageSlot& slot = fx.imageLookup(9);
    EXPECT_EQ(slot.width, 0);
    EXPECT_EQ(slot.height, 0);
    // Fatal, because the next check indexes element 0.
    ASSERT_EQ(loggedLines.size(), 1u);
    EXPECT_EQ(loggedLines[0], "Unable to load: " + imageFolder + "missing.png");
    fx.imageLookup(9);
    EXPECT_EQ(loggedLines.size(), 1u);
}

TEST_F(Images, WithoutAFileNameNothingIsTriedOrLogged) {
    // The second pass shows that repeating a lookup without a name stays silent too.
    for (int i = 0; i < 2; ++i) {
        quenra::TImageSlot& slot = fx.imageLookup(12);
        EXPECT_EQ(slot.handle, nullptr);
        EXPECT_EQ(slot.width, 0);
    }
    EXPECT_TRUE(loggedLines.empty());
    // A file name declared later is tried then.
    fx.declareFileName(12, "later.png");
    // The new folder holds no later.png, so the single line proves that the load was attempted
    // despite the two earlier empty lookups.
    fx.imageLookup(12);
    EXPECT_EQ(loggedLines.size(), 1u);
}

TEST_F(Images, AnImageWithoutAResourceComesFromItsFileNextToTheModule) {
    const void* bytes = nullptr;
    std::size_t size = 0;
    // The bytes of resource 3, a 50 by 50 image, serve as a known good file.
    ASSERT_TRUE(os::moduleResource(3, &bytes, &size));
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the lookup reads it.
    std::ofstream(imageFolder + "lamp.png", std::ios::binary)
        .write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    fx.declareFileName(8, "/lamp.png");  // one leading separator is dropped
    quenra::TImageSlot& slot = fx.imageLookup(8);
    EXPECT_EQ(slot.width, 50);
    EXPECT_EQ(slot.height, 50);
    EXPECT_TRUE(loggedLines.empty());

    // A file that is not an image fails like a missing one.
    std::ofstream(imageFolder + "junk.png") << "not a picture";
    // A different number from the lamp's, since slot 8 is already loaded; the log then grows from
    // 0 lines to 1.
    fx.declareFileName(10, "junk.png");
    EXPECT_EQ(fx.imageLookup(10).width, 0);
    EXPECT_EQ(loggedLines.size(), 1u);
}

TEST_F(Images, DrawingPlacesBlocksAndMissingImagesLeaveNothing) {
    RecordingContext rec;
    e.adapter->drawContext = &rec;
    TTovekImage* lamp = fx.imageLookup(3).handle;
    EXPECT_TRUE(TovekImageDraw(lamp, e.adapter, 10, 20, 60, 70, 25, 0));
    auto images = rec.of(DrawOp::Image);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].a, 10);
    EXPECT_EQ(images[0].b, 20);
    // The recorder keeps the width in c: 50 for a box given as 10, 20, 60, 70, which is 60 - 10.
    EXPECT_EQ(images[0].c, 50);
    EXPECT_EQ(images[0].sourceX, 25);

    // An image that cannot be had: the placeholder box is empty, the pen stays.
    rec.ops.clear();
    fx.declareFileName(11, "missing.png");
    fx.drawX = 30;
    fx.drawY = 40;
    fx.gfxBlit(11);
    EXPECT_EQ(fx.drawX, 30);
    EXPECT_EQ(fx.drawY, 40);
    EXPECT_TRUE(rec.of(DrawOp::Image).empty());
    // For a fill, c and d are width and height, so a zero product means no area; having no fills
    // at all passes as well.
    for (const DrawOp& op : rec.of(DrawOp::Fill)) EXPECT_EQ(op.c * op.d, 0);
    // The recorder is local to this test while the adapter belongs to the fixture, so the pointer
    // must not outlive it.
    e.adapter->drawContext = nullptr;

    EXPECT_FALSE(TovekImageDraw(lamp, e.adapter, 0, 0, 10, 10, 0, 0));  // outside a paint
    EXPECT_FALSE(TovekImageDraw(nullptr, nullptr, 0, 0, 10, 10, 0, 0));
    EXPECT_EQ(TovekImageWidth(nullptr), 0.0);
    EXPECT_EQ(TovekImageFree(nullptr), 0);
    EXPECT_EQ(TovekImageLoadResource(nullptr, 0), 0);
}

TEST(PluginPaths, DirectoryAndNamesNextToTheModule) {
    const struct {
        const char* module;
        const char* directory;
    } dirs[] = {{"C:/Plugins/fx.dll", "C:/Plugins/"},
                {"C:\\Plugins\\fx.dll", "C:\\Plugins\\"},
                {"C:\\Plugins/sub\\fx.dll", "C:\\Plugins/sub\\"},
                {"C:/Plugins\\sub/fx.dll", "C:/Plugins\\sub/"},
                {"fx.dll", ""}};
    // The cut falls after the last separator of either kind, so mixed paths keep their earlier
    // separators unchanged, and a bare file name gives an empty directory.
    for (const auto& d : dirs) EXPECT_EQ(quenra::directoryOf(d.module), d.directory) << d.module;

    const struct {
        const char* name;
        const char* path;
    } names[] = {{"img.png", "C:/Plugins/img.png"},
                 {"/img.png", "C:/Plugins/img.png"},
                 {"\\img.png", "C:/Plugins/img.png"},
                 {"//img.png", "C:/Plugins//img.png"},
                 {"", "C:/Plugins/"}};
    // Just one leading separator goes: "//img.png" keeps its second, which after the directory's
    // own gives "C:/Plugins//img.png".
    for (const auto& n : names) EXPECT_EQ(quenra::pathIn("C:/Plugins/", n.name), n.path) << n.name;

    // The module directory of this very program ends with a separator and holds it.
    std::string dir = quenra::moduleDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
}

TEST(DebugLog, LinesGoToTheUsersOwnStateDirectory) {
    std::string state = scratchDirectory();
    ASSERT_FALSE(state.empty());
    const char* saved = std::getenv("XDG_STATE_HOME");
    // Copied before setenv, which may invalidate the pointer from getenv; afterwards saved serves
    // only to tell whether the variable was set.
    std::string previous = saved ? saved : "";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    EXPECT_EQ(os::debugLog("Unable to load: /x/one.png"), 1);
    EXPECT_EQ(os::debugLog("Unable to load: /x/two.png"), 1);
    std::ifstream in(state + "velmora/debug.log");
    std::stringstream text;
    text << in.rdbuf();
    // Both lines in order show that the second call appends and that a newline ends each message.
    EXPECT_EQ(text.str(), "Unable to load: /x/one.png\nUnable to load: /x/two.png\n");

    // A log that cannot be written answers 0 and nothing fails.
    std::string blocked = state + "file";
    std::ofstream(blocked) << "x";
    // The state directory is now a regular file, so no velmora folder can exist beneath it.
    setenv("XDG_STATE_HOME", blocked.c_str(), 1);
    EXPECT_EQ(os::debugLog("lost"), 0);

    // The environment belongs to the whole process, so later tests would see the change; a
    // variable that was unset is removed again, not left empty.
    if (saved)
        setenv("XDG_STATE_HOME", previous.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
    std::system(("rm -rf '" + state + "'").c_str());
}

}  // namespace
