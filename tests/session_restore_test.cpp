// A host that reopens a session creates a fresh instance and sets every
// parameter again in index order: that must give back the same values and the
// same sound, whatever order the user set them in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "plugin_host.h"

namespace {

constexpr size_t kFrames = 8192;

testhost::Stereo noise(uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    testhost::Stereo s{std::vector<float>(kFrames), std::vector<float>(kFrames)};
    for (size_t i = 0; i < kFrames; ++i) {
        s.left[i] = sample(random);
        s.right[i] = sample(random);
    }
    return s;
}

std::vector<float> readAll(testhost::Plugin& p)
{
    std::vector<float> values(static_cast<size_t>(p.effect->numParams));
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = p.getParameter(static_cast<int32_t>(i));
    return values;
}

class SessionRestore : public ::testing::TestWithParam<const char*> {};

TEST_P(SessionRestore, ValuesSetInIndexOrderGiveBackTheSameValuesAndSound)
{
    const testhost::Stereo input = noise(7);
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        testhost::Plugin original(GetParam());
        ASSERT_TRUE(original.loaded());
        const int32_t count = original.effect->numParams;

        // The user sets every parameter, in an order of their own.
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        std::vector<int32_t> order(static_cast<size_t>(count));
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), random);
        for (int32_t index : order)
            original.setParameter(index, value(random));
        const std::vector<float> saved = readAll(original);

        // The host reopens: a fresh instance, every saved value in index order.
        testhost::Plugin reopened(GetParam());
        ASSERT_TRUE(reopened.loaded());
        for (int32_t index = 0; index < count; ++index)
            reopened.setParameter(index, saved[static_cast<size_t>(index)]);
        EXPECT_EQ(saved, readAll(reopened));

        original.resume();
        reopened.resume();
        const testhost::Stereo before = testhost::render(original, input.left, input.right);
        const testhost::Stereo after = testhost::render(reopened, input.left, input.right);
        EXPECT_EQ(0.0f, testhost::maxAbsDiff(before.left, after.left));
        EXPECT_EQ(0.0f, testhost::maxAbsDiff(before.right, after.right));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPlugin, SessionRestore,
                         ::testing::ValuesIn(testhost::pluginNames()),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
