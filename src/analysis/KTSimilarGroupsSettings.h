#pragma once

#include "KTSearchSettings.h"

#include <QByteArray>
#include <QVariant>

#include <optional>

/// The settings of a similarity search as far as they decide its groups: the accuracy level (1 to
/// 5; 0 for the manual settings), the manual settings (which count at level 0 only) and the time
/// range in seconds (0: unlimited). The search notes them with its groups in the session store
/// (toBytes()), so that the settings in force can be checked against those of the groups shown.
///
/// Threading: a plain value.
struct KTSimilarGroupsSettings
{
    int level = 0;
    KTSearchSettings manualSettings;
    double timeRange = 0.0;

    /// A level as a search takes it: 1 to 5 stay, anything else (null included) is 0, the
    /// manual settings.
    static int searchLevel(const QVariant &level);
    bool isManual() const { return level == 0; }
    /// True when a search with either gives the same groups: the same level and time range, and
    /// at level 0 the same manual settings.
    bool operator==(const KTSimilarGroupsSettings &other) const;

    QByteArray toBytes() const;
    /// Null for bytes that hold no such settings (empty ones included).
    static std::optional<KTSimilarGroupsSettings> fromBytes(const QByteArray &bytes);

    /// What a start does about the similar groups its store holds.
    struct Settling;
    /// `inForce` are the settings the user left in force; `groupsSettings` the store's note of
    /// the settings of its groups (toBytes(); empty when unknown); `searchUnderWay` the store's
    /// note that a search had begun and not landed. Settings the groups were not made with are
    /// put back, and only a search that did not land is told: settings that differ with no search
    /// under way (settings reset) go back without a word. With groups of unknown settings (made
    /// before the search noted them) nothing is done.
    static Settling settle(const KTSimilarGroupsSettings &inForce, const QByteArray &groupsSettings,
                           bool searchUnderWay);
};

struct KTSimilarGroupsSettings::Settling
{
    /// The settings of the groups, to be those in force again; null when they are already.
    std::optional<KTSimilarGroupsSettings> putBack;
    /// The user is told that the last search did not finish.
    bool tell = false;
};
