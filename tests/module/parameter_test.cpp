// The five parameters as a host sees them: names, defaults, how set values are quantised to
// their sliders, and the texts shown for them.
#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <ostream>
#include <stdexcept>

#include "module_fixture.h"

namespace velmora_test {
namespace {

using vsthost::TextAnswer;

struct ParameterCase {
    std::int32_t index;
    const char* fullName;
    float normalisedDefault;
    const char* display;
};

void PrintTo(const ParameterCase& c, std::ostream* os) { *os << "parameter " << c.index; }

class Parameter : public PluginTest, public ::testing::WithParamInterface<ParameterCase> {};

TEST_P(Parameter, DescribesItselfWithinEightBytes) {
    const ParameterCase& c = GetParam();
    const TextAnswer name = plugin->parameterName(c.index);
    // Host parameter texts hold 8 bytes: 7 characters and the zero.
    EXPECT_EQ(name.text, std::string(c.fullName).substr(0, 7));
    EXPECT_TRUE(name.terminated);
    EXPECT_FALSE(name.overrun);

    const TextAnswer label = plugin->parameterLabel(c.index);
    EXPECT_EQ(label.text, "");
    EXPECT_TRUE(label.terminated);
    EXPECT_FALSE(label.overrun);

    EXPECT_EQ(plugin->getParameter(c.index), c.normalisedDefault);
    const TextAnswer display = plugin->parameterDisplay(c.index);
    EXPECT_EQ(display.text, c.display);
    EXPECT_FALSE(display.overrun);
}

INSTANTIATE_TEST_SUITE_P(
    Parameters, Parameter,
    ::testing::Values(ParameterCase{0, "ORN's vinyl RPM, 0 = 33.3, 1 = 45", 0.0f, "0.00"},
                      ParameterCase{1, "L/R Flutter Linked", 1.0f, "1.00"},
                      ParameterCase{2, "Flutter Depth", 0.35f, "350.00"},
                      ParameterCase{3, "1 Output Volume 14", 0.1f, "1.00"},
                      ParameterCase{4, "1 Envelope Follower 15", 1.0f, "1.00"}));

struct QuantiseCase {
    std::int32_t index;
    float set;
    float get;
    const char* display;
};

void PrintTo(const QuantiseCase& c, std::ostream* os) {
    *os << "parameter " << c.index << " set to " << c.set;
}

class Quantisation : public PluginTest, public ::testing::WithParamInterface<QuantiseCase> {};

TEST_P(Quantisation, SetValueLandsOnTheSliderStep) {
    const QuantiseCase& c = GetParam();
    startLikeAHost(*plugin);
    plugin->setParameter(c.index, c.set);
    EXPECT_EQ(plugin->getParameter(c.index), c.get);
    const TextAnswer display = plugin->parameterDisplay(c.index);
    EXPECT_EQ(display.text, c.display);
    EXPECT_FALSE(display.overrun);
}

INSTANTIATE_TEST_SUITE_P(
    Parameters, Quantisation,
    ::testing::Values(
        // Flutter depth: 0 to 1000 in steps of 0.001.
        QuantiseCase{2, 0.5f, 0.5f, "500.00"}, QuantiseCase{2, 0.35f, 0.35f, "350.00"},
        QuantiseCase{2, 0.0f, 0.0f, "0.00"}, QuantiseCase{2, 1.0f, 1.0f, "1000.00"},
        // Output volume: 0 to 10 in steps of 0.001.
        QuantiseCase{3, 1.0f, 1.0f, "10.00"}, QuantiseCase{3, 0.1f, 0.1f, "1.00"},
        QuantiseCase{3, 0.0f, 0.0f, "0.00"},
        // The on/off switches round at one half.
        QuantiseCase{0, 0.49f, 0.0f, "0.00"}, QuantiseCase{0, 0.5f, 1.0f, "1.00"},
        QuantiseCase{0, 0.2f, 0.0f, "0.00"}, QuantiseCase{1, 0.49f, 0.0f, "0.00"},
        QuantiseCase{1, 0.5f, 1.0f, "1.00"}, QuantiseCase{4, 0.49f, 0.0f, "0.00"},
        QuantiseCase{4, 0.5f, 1.0f, "1.00"}));

TEST_F(PluginTest, OutOfRangeParameterIndicesAreHarmless) {
    const std::int32_t bad[] = {-1, 5, 1000, std::numeric_limits<std::int32_t>::min(),
                                std::numeric_limits<std::int32_t>::max()};
    float before[5];
    for (std::int32_t i = 0; i < 5; ++i) before[i] = plugin->getParameter(i);
    for (std::int32_t index : bad) {
        SCOPED_TRACE("index " + std::to_string(index));
        EXPECT_EQ(plugin->getParameter(index), 0.0f);
        plugin->setParameter(index, 0.7f);
        EXPECT_EQ(plugin->getParameter(index), 0.0f);
    }
    for (std::int32_t i = 0; i < 5; ++i) EXPECT_EQ(plugin->getParameter(i), before[i]) << i;
}

TEST_F(PluginTest, StrayAndNonFiniteValuesLandWithinRange) {
    // Host values are taken within 0..1 before they are put on the slider's steps; NaN gives
    // the slider value 0, which is the bottom of every range here.
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float set, get; };
    const Case cases[] = {{1e30f, 1}, {std::numeric_limits<float>::quiet_NaN(), 0}, {inf, 1},
                          {-1.0f, 0}, {2.0f, 1},  {-inf, 0}, {-1e30f, 0}, {1.0000001f, 1}};
    for (std::int32_t i = 0; i < 5; ++i) {
        for (const Case& c : cases) {
            SCOPED_TRACE("parameter " + std::to_string(i) + " set to " + std::to_string(c.set));
            plugin->setParameter(i, c.set);
            EXPECT_EQ(plugin->getParameter(i), c.get);
            const TextAnswer display = plugin->parameterDisplay(i);
            EXPECT_FALSE(display.overrun);
            EXPECT_EQ(display.text.find_first_not_of("0123456789."), std::string::npos)
                << '"' << display.text << '"';
        }
    }
}

// Switches the C locale (and the C++ global one, where the runtime has named locales) to one
// with a decimal comma, and back at the end of the scope.
class CommaLocale {
public:
    CommaLocale() {
        const char* current = std::setlocale(LC_ALL, nullptr);
        savedC_ = current ? current : "C";
        const char* candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8",
                                    "fr_FR.utf8", "nl_NL.UTF-8", "German_Germany.1252", "German",
                                    "de-DE"};
        for (const char* name : candidates) {
            if (!std::setlocale(LC_ALL, name)) continue;
            if (std::localeconv()->decimal_point[0] == ',') {
                name_ = name;
                break;
            }
            std::setlocale(LC_ALL, savedC_.c_str());
        }
        if (name_.empty()) return;
        try {
            savedCpp_ = std::locale::global(std::locale(name_.c_str()));
        } catch (const std::runtime_error&) {
            // This runtime has only the classic C++ locale; the C one is switched all the same.
        }
        // std::locale::global may set the C locale itself; make sure it is the comma one.
        std::setlocale(LC_ALL, name_.c_str());
    }
    ~CommaLocale() {
        std::locale::global(savedCpp_);
        std::setlocale(LC_ALL, savedC_.c_str());
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    const std::string& name() const { return name_; }

private:
    std::string savedC_;
    std::locale savedCpp_;
    std::string name_;
};

TEST_F(PluginTest, DisplayTextIgnoresTheHostLocale) {
    CommaLocale locale;
    if (locale.name().empty()) GTEST_SKIP() << "no locale with a decimal comma is installed";
    SCOPED_TRACE("locale " + locale.name());
    EXPECT_EQ(plugin->parameterDisplay(2).text, "350.00");
    plugin->setParameter(2, 0.5f);
    EXPECT_EQ(plugin->parameterDisplay(2).text, "500.00");
    plugin->setParameter(3, 0.1234f);
    EXPECT_EQ(plugin->parameterDisplay(3).text, "1.23");
}

}  // namespace
}  // namespace velmora_test
