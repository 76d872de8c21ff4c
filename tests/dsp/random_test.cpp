// Where each instance's noise starts: VELMORA_SEED's reading, and starts spread over the
// generator's cycle so that neighbouring instances and processes sound unrelated.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>

#include "platform/os/process.h"
#include "runtime/random.h"

namespace {

TEST(Seed, OnlyADecimalIntegerCounts) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> seed;
    };
    const Case cases[] = {
        {"1", 1},
        {"0", 0},
        {"007", 7},
        {"+5", 5},
        {"-1", UINT64_MAX},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", std::uint64_t{1} << 63},
        {"00000000000000000000000000000000000042", 42},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"--1", std::nullopt},
        {"seven", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(os::seedFromText(c.text), c.seed) << (c.text ? c.text : "(unset)");
}

TEST(Seed, NeighbouringInstancesAndProcessesStartFarApartOnTheCycle) {
    std::set<std::uint32_t> starts;
    for (std::uint64_t i = 0; i < 4096; ++i) {
        starts.insert(quenra::Random15::startFor(1, i));  // instances of one process
        starts.insert(quenra::Random15::startFor(i + 2, 0));  // first instances of processes
    }
    EXPECT_EQ(starts.size(), 8192u);
    // Spread evenly: each sixteenth of the cycle holds about 512 of them.
    int counts[16] = {};
    for (std::uint32_t s : starts) ++counts[s >> 28];
    for (int n : counts) {
        EXPECT_GT(n, 400);
        EXPECT_LT(n, 624);
    }
}

TEST(Seed, AGeneratorResetsToItsOwnStart) {
    quenra::Random15 a(0x12345678u), b(0x12345678u), c(0x12345679u);
    int first[8];
    for (int& x : first) x = a.next();
    a.reset();
    for (int x : first) {
        EXPECT_EQ(a.next(), x);
        EXPECT_EQ(b.next(), x);
    }
    bool differs = false;
    for (int x : first) differs |= c.next() != x;
    EXPECT_TRUE(differs);
}

}  // namespace
