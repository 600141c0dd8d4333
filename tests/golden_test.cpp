// Every plug-in's exact output for a fixed set of signals and settings (see
// golden_renders.h): noise, sines and a burst followed by silence, every
// filter type and mode, 44.1 and 96 kHz, blocks from 1 to 4096 frames. Each
// render's checksum must match golden_table.h, so a change that moves a
// single bit of any output shows here.
//
// To write a new table after an intended change of sound, run from the
// source tree
//   KESTRUNE_GOLDEN_WRITE=tests/golden_table.h build/tests/golden_test
//     --gtest_filter=GoldenTable.WrittenWhenAsked
// and rebuild. KESTRUNE_GOLDEN_RAW=DIR also keeps every render's samples there
// (see golden::writeRaw), to compare with another build's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>

#include "golden_renders.h"
#include "golden_table.h"
#include "plugin_host.h"

namespace {

using testhost::Plugin;

std::vector<std::pair<std::string, uint64_t>> renderAll(const std::string& only = "")
{
    std::vector<std::pair<std::string, uint64_t>> rows;
    for (const golden::Case& c : golden::cases()) {
        if (!only.empty() && c.plugin != only)
            continue;
        Plugin p(c.plugin);
        if (!p.loaded())
            continue;
        const golden::Output out = golden::render(p.effect, c, p.timeInfo);
        if (const char* raw = std::getenv("KESTRUNE_GOLDEN_RAW"))
            golden::writeRaw(raw, c, out);
        rows.emplace_back(c.name(), out.checksum());
    }
    return rows;
}

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, EveryRenderMatchesTheTable)
{
    std::map<std::string, uint64_t> table;
    for (const golden::Entry& e : golden::kTable)
        table[e.name] = e.checksum;

    const std::string plugin = GetParam();
    const auto rows = renderAll(plugin);
    ASSERT_FALSE(rows.empty());
    for (const auto& [name, sum] : rows) {
        const auto known = table.find(name);
        if (known == table.end()) {
            ADD_FAILURE() << name << ": not in the table";
            continue;
        }
        EXPECT_EQ(sum, known->second) << name << ": the output differs from the table";
    }
}

INSTANTIATE_TEST_SUITE_P(Plugins, Golden,
                         ::testing::ValuesIn(std::vector<std::string>(testhost::pluginNames().begin(),
                                                                      testhost::pluginNames().end())),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// Cases and table go together: every render has a row and every row a render.
TEST(GoldenTable, HoldsEveryCaseOnce)
{
    std::map<std::string, int> rows;
    for (const golden::Entry& e : golden::kTable)
        ++rows[e.name];
    for (const golden::Case& c : golden::cases())
        EXPECT_EQ(rows[c.name()]--, 1) << c.name();
    for (const auto& [name, left] : rows)
        EXPECT_EQ(left, 0) << name << ": a row without a render";
}

// The test signals: the sines are within float rounding of the library's, so
// both platforms feed the same well-formed input.
TEST(GoldenSignals, SinesMatchTheLibrary)
{
    std::vector<float> s;
    golden::fillSines(s, 44100.0, {{1000.0, 0.7}}, 4410);
    for (size_t i = 0; i < s.size(); ++i)
        ASSERT_NEAR(s[i], 0.7 * std::sin(2.0 * 3.14159265358979323846 * 1000.0 * i / 44100.0), 1e-6) << i;
}

// Writes a new table when asked (see the top of this file).
TEST(GoldenTable, WrittenWhenAsked)
{
    const char* path = std::getenv("KESTRUNE_GOLDEN_WRITE");
    if (!path)
        GTEST_SKIP() << "set KESTRUNE_GOLDEN_WRITE=path to write a new table";
    std::ofstream(path) << golden::tableText(renderAll());
}

}  // namespace
