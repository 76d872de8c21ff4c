// Names and texts the host reads into its own buffers, and the capability questions it asks.
#include <climits>
#include <ostream>

#include "module_fixture.h"

namespace velmora_test {
namespace {

using namespace vst2;
using vsthost::TextAnswer;

// Thirty characters: with its zero it fits the effect and product name buffers, but not the
// shorter program name.
const std::string kFullName = "KORVALDEN - Velmora - 20241113";

// Two separate faults: a text that exactly fills the buffer without a zero overruns nothing, yet
// the host would read on past its end.
void expectFits(const TextAnswer& a) {
    EXPECT_TRUE(a.terminated) << "no terminating zero within the buffer";
    EXPECT_FALSE(a.overrun) << "wrote past the buffer";
}

TEST_F(PluginTest, NamesEffectVendorAndProduct) {
    const TextAnswer name = plugin->effectName();
    EXPECT_EQ(name.result, 1);
    EXPECT_EQ(name.text, kFullName);
    expectFits(name);

    const TextAnswer vendor = plugin->vendor();
    EXPECT_EQ(vendor.result, 1);
    EXPECT_EQ(vendor.text, "KORVALDEN");
    expectFits(vendor);

    const TextAnswer product = plugin->product();
    EXPECT_EQ(product.result, 1);
    EXPECT_EQ(product.text, kFullName);
    expectFits(product);

    EXPECT_EQ(plugin->vendorVersion(), 1000);
}

TEST_F(PluginTest, ProgramNameIsCutToTheProgramNameSize) {
    const TextAnswer a = plugin->programName();
    // The first 23 of the full name's 30 characters; the 24th byte of the buffer is for the zero.
    EXPECT_EQ(a.text, "KORVALDEN - Velmora - 2");
    expectFits(a);
}

TEST_F(PluginTest, RenamedProgramReadsBack) {
    struct Case {
        std::string given, read;
    };
    // 23 characters is the longest name kept whole, and 300 are cut to that. All cases rename the
    // same instance, so the empty name after "My take" also shows that nothing of the old name
    // remains and no default takes its place.
    const Case cases[] = {
        {"My take", "My take"},
        {"", ""},
        {"exactly twenty-three ch", "exactly twenty-three ch"},
        {std::string(300, 'x'), std::string(23, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("name of " + std::to_string(c.given.size()) + " chars");
        plugin->setProgramName(c.given);
        const TextAnswer a = plugin->programName();
        EXPECT_EQ(a.text, c.read);
        expectFits(a);
    }
}

TEST_F(PluginTest, HasNoIndexedProgramNames) {
    // Category and index are varied separately, with the int extremes last, so no combination may
    // be mistaken for a program that exists.
    const std::pair<std::int32_t, std::int32_t> categoryAndIndex[] = {
        {-1, 0}, {0, 0}, {1, 0}, {0, 1}, {-1, -1}, {7, 1000}, {INT_MIN, INT_MAX}};
    for (auto [category, index] : categoryAndIndex) {
        SCOPED_TRACE("category " + std::to_string(category) + ", index " + std::to_string(index));
        const TextAnswer a = plugin->programNameIndexed(category, index);
        EXPECT_EQ(a.result, 0);
        // A refusal leaves the buffer exactly as it was, without even a terminating zero, which is
        // why expectFits is not used here.
        EXPECT_FALSE(a.touched);
        EXPECT_FALSE(a.overrun);
    }
}

struct CanDoCase {
    const char* what;
    std::intptr_t answer;
};

// googletest finds this by argument type, so it must stay in CanDoCase's namespace. Without it the
// case would be printed as raw bytes, pointer included.
void PrintTo(const CanDoCase& c, std::ostream* os) { *os << '"' << c.what << '"'; }

// PluginTest already brings in the googletest base class, so only the parameter interface is
// added; TestWithParam would bring in a second one.
class CanDo : public PluginTest, public ::testing::WithParamInterface<CanDoCase> {};

// In VST 2.4, 1 means yes, -1 no and 0 "don't know", so an unsupported text must get a definite
// no.
TEST_P(CanDo, AnswersOnlyWhatItDoes) {
    EXPECT_EQ(plugin->canDo(GetParam().what), GetParam().answer) << '"' << GetParam().what << '"';
}

// The near misses matter: the added X fails a match by prefix, and the lower-case spelling fails a
// match that ignores case.
INSTANTIATE_TEST_SUITE_P(Texts, CanDo,
                         ::testing::Values(CanDoCase{"receiveVstMidiEvent", 1},
                                           CanDoCase{"receiveVstMidiEventX", -1},
                                           CanDoCase{"receiveVstEvents", -1},
                                           CanDoCase{"sendVstMidiEvent", -1},
                                           CanDoCase{"", -1},
                                           CanDoCase{"receivevstmidievent", -1},
                                           CanDoCase{"bypass", -1}));

// Every text request, into buffers of exactly the size the VST 2.4 standard guarantees.
struct TextRequest {
    const char* name;
    VstInt32 opcode;
    std::size_t size;
    // True where the index selects a parameter, so that an index outside 0..4 must give an empty
    // text.
    bool perParameter;
};

const TextRequest kTextRequests[] = {
    {"effect name", effGetEffectName, kVstMaxEffectNameLen, false},
    {"vendor", effGetVendorString, kVstMaxVendorStrLen, false},
    {"product", effGetProductString, kVstMaxProductStrLen, false},
    {"program name", effGetProgramName, kVstMaxProgNameLen, false},
    {"parameter name", effGetParamName, kVstMaxParamStrLen, true},
    {"parameter label", effGetParamLabel, kVstMaxParamStrLen, true},
    {"parameter display", effGetParamDisplay, kVstMaxParamStrLen, true},
};

// 0 to 4 are the parameters; -1 and 5 are the first indices outside them. The int extremes would
// expose index arithmetic that overflows before the range check.
const std::int32_t kIndices[] = {INT_MIN, -1000, -1, 0, 1, 2, 3, 4, 5, 1000, INT_MAX};

TEST_F(PluginTest, TextRequestsStayWithinExactBuffers) {
    // At both ends of every parameter's range too, where display texts are longest.
    const float settings[] = {0.0f, 1.0f};
    for (float setting : settings) {
        for (std::int32_t p = 0; p < 5; ++p) plugin->setParameter(p, setting);
        for (const TextRequest& r : kTextRequests) {
            for (std::int32_t index : kIndices) {
                SCOPED_TRACE(std::string(r.name) + ", index " + std::to_string(index) +
                             ", parameters at " + std::to_string(setting));
                // Indices go to the requests that are not per parameter as well; whatever the
                // index, those must still end within their buffer.
                const TextAnswer a = plugin->text(r.opcode, index, 0, r.size);
                expectFits(a);
                // Empty but still terminated, as expectFits has just required, so the host never
                // shows what its buffer held before.
                if (r.perParameter && (index < 0 || index >= 5)) {
                    EXPECT_EQ(a.text, "");
                }
            }
        }
    }
}

TEST_F(PluginTest, LargeHostBuffersGetTheSameTexts) {
    // Some hosts pass 256 bytes for every text; the answer must not depend on it.
    for (const TextRequest& r : kTextRequests) {
        // The five parameters and one index beyond either end.
        for (std::int32_t index = -1; index <= 5; ++index) {
            SCOPED_TRACE(std::string(r.name) + ", index " + std::to_string(index));
            const TextAnswer exact = plugin->text(r.opcode, index, 0, r.size);
            // The request itself carries no buffer size, so the plug-in has to cut at its own
            // fixed lengths; a longer text here would mean that the exact buffer was too small for
            // it.
            const TextAnswer large = plugin->text(r.opcode, index, 0, 256);
            EXPECT_EQ(large.text, exact.text);
            EXPECT_EQ(large.result, exact.result);
        }
    }
}

TEST_F(PluginTest, NullTextPointersAreRefused) {
    for (const TextRequest& r : kTextRequests) {
        SCOPED_TRACE(r.name);
        // Only the return value can be checked, as there is no buffer; a write through the null
        // pointer would crash the test.
        EXPECT_EQ(plugin->dispatch(r.opcode, 0, 0, nullptr), 0);
    }
    // 0 here differs from the -1 that an unknown text gets: without a text there is no question to
    // answer.
    EXPECT_EQ(plugin->dispatch(effCanDo, 0, 0, nullptr), 0);
    // Must also leave the name alone: the last check expects the program name the instance started
    // with.
    EXPECT_EQ(plugin->dispatch(effSetProgramName, 0, 0, nullptr), 0);
    EXPECT_EQ(plugin->dispatch(effGetProgramNameIndexed, 0, 0, nullptr), 0);
    // Still whole afterwards.
    EXPECT_EQ(plugin->programName().text, "KORVALDEN - Velmora - 2");
}

}  // namespace
}  // namespace velmora_test
