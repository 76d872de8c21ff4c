/*
 * Loads the plug-in module once and creates instances from it, with newInstance reporting failures
 * to GoogleTest.
 */
#include "module_fixture.h"

#include <cstdlib>

namespace velmora_test {

std::string modulePath() {
    const char* env = std::getenv("VELMORA_MODULE");
    // An empty variable counts as unset.
    return env && *env ? std::string(env) : std::string(VELMORA_DEFAULT_MODULE);
}

const vsthost::Module& velmoraModule() {
    // The lambda runs once, so a failed load is kept and not retried.
    static const vsthost::Module module = [] {
        vsthost::Module m;
        m.load(modulePath());
        return m;
    }();
    return module;
}

void startLikeAHost(vsthost::Plugin& plugin) {
    plugin.setSampleRate(kSampleRate);
    plugin.setBlockSize(kBlockSize);
    plugin.open();
    plugin.resume();
}

std::unique_ptr<vsthost::Plugin> newInstance(vsthost::Host& host) {
    const vsthost::Module& module = velmoraModule();
    EXPECT_TRUE(module.loaded()) << module.error();
    // EXPECT_TRUE records a failure but lets the function continue.
    if (!module.loaded()) return nullptr;
    std::string error;
    auto plugin = vsthost::Plugin::create(module, host, &error);
    EXPECT_NE(plugin, nullptr) << error;
    return plugin;
}

void PluginTest::SetUp() {
    plugin = newInstance(host);
    // A fatal failure here keeps GoogleTest from running the test body.
    ASSERT_NE(plugin, nullptr);
}

}  // namespace velmora_test
