#pragma once

#include "KTSimilarGroupsSettings.h"

#include <QString>

class QObject;

/// What the main window needs of the mode that runs the similarity search (the similar groups):
/// its accuracy level and time range, which the catalogue searches with, the expert settings
/// window, the unlimited time range of a new session, and the settings in force as a whole, which
/// a start puts back to those of the groups shown when a search was cut short.
///
/// Threading: main thread only.
class KTSimilaritySearchCapability
{
public:
    virtual ~KTSimilaritySearchCapability() = default;

    /// 1 ("lowest") to 5 ("highest"); 0 for the manual search settings.
    virtual int accuracyLevel() const = 0;
    /// The search window in seconds; 0 for unlimited.
    virtual double timeRange() const = 0;
    /// Loads the search settings of accuracyLevel() into the expert settings window.
    virtual void updateAccuracySettings() = 0;
    /// The time range back to unlimited (a new session).
    virtual void resetTimeRange() = 0;
    /// Shows the expert settings window, applying to this mode.
    virtual void onShowSearchSettings(QObject *sender) = 0;
    /// The settings a search started now runs with: the level, the time range and, at level 0,
    /// the manual settings.
    virtual KTSimilarGroupsSettings searchSettingsInForce() const = 0;
    /// Makes `settings` those in force without searching: stored for the next launch, shown on
    /// the buttons and in the expert settings window, and taken by the catalogue's searches.
    virtual void putBackSearchSettings(const KTSimilarGroupsSettings &settings) = 0;
    /// The settings in force in words, for a message ("accuracy Normal, no time limit").
    virtual QString searchSettingsDescription() const = 0;
};
