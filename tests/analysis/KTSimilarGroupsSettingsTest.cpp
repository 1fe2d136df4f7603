#include "KTSimilarGroupsSettings.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

KTSearchSettings normalPreset()
{
    const std::unique_ptr<KTSearchSettings> preset = loadSettingsFromFile(presetPathForIndex(2));
    return preset ? *preset : KTSearchSettings{};
}

KTSimilarGroupsSettings settingsOf(int level, double timeRange, double matchingLevel = 0.0)
{
    KTSimilarGroupsSettings settings;
    settings.level = level;
    settings.timeRange = timeRange;
    settings.manualSettings = normalPreset();
    if (matchingLevel > 0.0)
        settings.manualSettings.overalMatchingLevel = matchingLevel;
    return settings;
}

} // namespace

// The noted settings of the groups come back exactly (doubles included), and what a start does
// with them: settings in force that the groups were not made with are put back (at levels 1 to 5
// the manual settings do not count), and the user is told only when a search was under way (settings
// that differ without one were reset, and go back untold); groups of unknown settings change nothing.
TEST(KTSimilarGroupsSettingsTest, SearchCutShortPutsBackTheSettingsOfTheGroupsShown)
{
    const KTSimilarGroupsSettings custom = settingsOf(0, 600, 0.1 + 0.2);
    const std::optional<KTSimilarGroupsSettings> read = KTSimilarGroupsSettings::fromBytes(custom.toBytes());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->manualSettings.bytes(), custom.manualSettings.bytes());
    EXPECT_EQ(read->timeRange, 600.0);
    EXPECT_EQ(read->level, 0);

    const struct
    {
        const char *name;
        KTSimilarGroupsSettings inForce;
        QByteArray groups;
        bool underWay;
        std::optional<KTSimilarGroupsSettings> putBack;
        bool tell;
    } rows[] = {
        {"the search landed", settingsOf(3, 0), settingsOf(3, 0).toBytes(), false, {}, false},
        {"cut short before its settings were kept",
         settingsOf(3, 0),
         settingsOf(3, 0).toBytes(),
         true,
         {},
         true},
        {"a new level cut short", settingsOf(5, 0), settingsOf(3, 0).toBytes(), true, settingsOf(3, 0), true},
        {"a new time range cut short", settingsOf(3, 600), settingsOf(3, 0).toBytes(), true, settingsOf(3, 0),
         true},
        {"custom settings cut short", custom, settingsOf(3, 600).toBytes(), true, settingsOf(3, 600), true},
        {"other custom settings cut short", custom, settingsOf(0, 600, 39.5).toBytes(), true,
         settingsOf(0, 600, 39.5), true},
        {"a preset level ignores the manual settings",
         settingsOf(4, 0, 39.5),
         settingsOf(4, 0).toBytes(),
         false,
         {},
         false},
        {"settings reset without a search", settingsOf(1, 0), settingsOf(3, 0).toBytes(), false,
         settingsOf(3, 0), false},
        {"groups of unknown settings", settingsOf(1, 0), QByteArray(), true, {}, false},
        {"a note that holds no settings", settingsOf(1, 0), QByteArray("\xa1\x01\x02", 3), true, {}, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const KTSimilarGroupsSettings::Settling settling =
            KTSimilarGroupsSettings::settle(row.inForce, row.groups, row.underWay);
        ASSERT_EQ(settling.putBack.has_value(), row.putBack.has_value());
        if (row.putBack) {
            EXPECT_EQ(settling.putBack->level, row.putBack->level);
            EXPECT_EQ(settling.putBack->timeRange, row.putBack->timeRange);
            EXPECT_EQ(settling.putBack->manualSettings.bytes(), row.putBack->manualSettings.bytes());
        }
        EXPECT_EQ(settling.tell, row.tell);
    }
}
