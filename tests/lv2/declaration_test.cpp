// Each plug-in's declaration of its parameters, read from its built bundle,
// against what the plug-in itself answers a VST 2 host: count, order, names,
// units, defaults, the texts of every declared step, hidden, read-only and
// momentary parameters, outputs and latency. LV2, VST 3, CLAP and the manuals
// read the declaration, so a fact stated wrongly there would reach all of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <lv2/core/lv2.h>

#include "bundle_library.h"
#include "lv2_effect_access.h"
#include "plugin_host.h"

namespace {

using kestrune::ParameterDeclaration;
using kestrune::PluginDeclaration;
using kestrune::lv2::EffectAccess;

// Splits the comma-separated KESTRUNE_LV2_BUNDLES into one name per entry, so "sweepling,quadspan"
// gives two test instances. An empty list gives no names.
std::vector<std::string> builtPlugins()
{
    std::vector<std::string> names;
    std::istringstream list(KESTRUNE_LV2_BUNDLES);
    for (std::string name; std::getline(list, name, ',');)
        names.push_back(name);
    return names;
}

// Loads the bundle's library and asks its descriptor for the kEffectAccessUri extension. The
// result is null when the library, its entry point or its descriptor is missing.
const EffectAccess* accessOf(const std::string& plugin)
{
    const LV2_Descriptor* descriptor = bundleDescriptor(plugin);
    return descriptor ? static_cast<const EffectAccess*>(descriptor->extension_data(kestrune::lv2::kEffectAccessUri))
                      : nullptr;
}

// Strips spaces only, not tabs, from both ends, so "  dB " becomes "dB". A text of nothing but
// spaces becomes empty instead of failing the substr arithmetic.
std::string trimmed(const std::string& s)
{
    const size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// True only when strtod consumes the whole text: "12.5" counts, "12 dB" and the empty string do
// not.
bool isNumber(const std::string& text)
{
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0';
}

// The display text a fresh instance shows for the parameter at a value.
std::string displayAt(const std::string& plugin, int32_t index, float value)
{
    // A new instance for every call, so no value set for an earlier step can change the text shown
    // for this one.
    testhost::Plugin p(plugin);
    p.setParameter(index, value);
    return trimmed(p.paramDisplay(index));
}

// Host callback for the instance made through the access record: it reports host version 2400 and
// answers 0 to every other opcode.
intptr_t quietHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

class Declaration : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        // SetUp's ASSERT ends the test before the body runs, so the body may dereference access
        // without checking it.
        access = accessOf(GetParam());
        ASSERT_NE(access, nullptr) << "no bundle library for " << GetParam();
    }
    const EffectAccess* access = nullptr;
};

TEST_P(Declaration, AgreesWithThePluginsOwnAnswers)
{
    const std::string plugin = GetParam();
    const PluginDeclaration& d = access->declaration();
    testhost::Plugin p(plugin);
    ASSERT_TRUE(p.loaded());
    EXPECT_EQ(d.name, plugin);
    // ASSERT rather than EXPECT, because the loop below indexes both the declaration rows and the
    // plug-in's parameters by this count.
    ASSERT_EQ(d.numParameters, p.effect->numParams);
    EXPECT_EQ(d.latency, p.effect->initialDelay);
    // A second instance owned by the access record, used for the output layout and the editor's
    // switch queries, and closed with effClose at the end.
    AEffect* own = access->create(quietHost);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(d.numOutputs), access->layout(own).numOutputValues);

    for (int32_t i = 0; i < d.numParameters; ++i) {
        const ParameterDeclaration& row = d.parameters[i];
        SCOPED_TRACE(plugin + " parameter " + std::to_string(i) + " " + row.name);
        EXPECT_EQ(row.index, i);
        EXPECT_EQ(row.name, p.paramName(i));
        EXPECT_EQ(row.hidden, std::string(row.name).empty()) << "hidden exactly where the plug-in names nothing";
        // The declared default must equal what a fresh VST 2 instance reports before anything is
        // set.
        EXPECT_EQ(row.defaultValue, p.getParameter(i));
        const std::string label = trimmed(p.paramLabel(i));
        // Only a non-empty label is compared, so a parameter without a label may still declare a
        // unit.
        if (!label.empty()) {
            EXPECT_EQ(row.unit, label);
        }

        const int32_t steps = row.stepCount();
        EXPECT_EQ(steps > 0, row.kind != kestrune::ParameterKind::continuous);
        if (row.kind == kestrune::ParameterKind::toggle) {
            EXPECT_EQ(steps, 2);
        }
        // Zero means the editor draws no switch for this parameter, and then nothing is compared.
        const int32_t editorPositions = access->switchPositions(own, i);
        if (editorPositions > 0) {
            EXPECT_EQ(editorPositions, steps) << "the editor's switch has as many positions as declared";
        }

        if (row.readOnly) {
            testhost::Plugin q(plugin);
            const float reported = q.getParameter(i);
            // Writes a value that is sure to differ from the reported one, for example 0.25 when
            // 0.5 is reported, so that an accepted write would show.
            q.setParameter(i, reported == 0.5f ? 0.25f : 0.5f);
            EXPECT_EQ(q.getParameter(i), reported) << "a read-only parameter takes no value";
            // Read-only and momentary rows skip the step-text checks, since their displayed value
            // does not follow a written one.
            continue;
        }
        if (row.momentary) {
            testhost::Plugin q(plugin);
            q.setParameter(i, 1.0f);
            EXPECT_EQ(q.getParameter(i), 0.0f) << "a momentary parameter falls back once it has acted";
            continue;
        }
        // Collects the step texts in a set, so two steps that show the same text shrink it and
        // fail the count check below.
        std::set<std::string> texts;
        for (int32_t k = 0; k < steps; ++k) {
            const std::string text = displayAt(plugin, i, row.stepValue(k));
            texts.insert(text);
            const char* drawn = access->switchPositionName(own, i, k);
            // The editor's own name for a position wins. Otherwise the host's text is compared,
            // unless that text is a number while the declared name is not, for example "3" against
            // "Large".
            if (drawn && *drawn) {
                EXPECT_EQ(row.stepNames[k], std::string(drawn)) << "position " << k << " as the editor draws it";
            } else if (!isNumber(text) || isNumber(row.stepNames[k])) {
                EXPECT_EQ(row.stepNames[k], text) << "position " << k << " as the host's text shows it";
            }
        }
        EXPECT_EQ(texts.size(), static_cast<size_t>(steps)) << "every position shows a text of its own";
    }
    own->dispatcher(own, effClose, 0, 0, nullptr, 0.0f);
}

// One test per built bundle, named after the plug-in.
INSTANTIATE_TEST_SUITE_P(EveryBundle, Declaration, testing::ValuesIn(builtPlugins()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
