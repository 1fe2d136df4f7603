#include "KTUnfinishedSearch.h"

#include "KTImageStorage.h"
#include "KTSimilarGroupsSettings.h"
#include "KTSimilaritySearchCapability.h"

#include <QDebug>

std::optional<KTAlert> KTUnfinishedSearch::settle(KTImageStorage &storage,
                                                  KTSimilaritySearchCapability &similar)
{
    if (!storage.takeSimilarSearchSettling() || storage.sources().isEmpty() || storage.hasUnfinishedImport())
        return std::nullopt;
    const KTSimilarGroupsSettings inForce = similar.searchSettingsInForce();
    // A window that loads once a search of this run has begun has nothing to settle: the settings
    // in force are the user's choice of this run, and the note of a search still under way stays
    // for a kill to leave.
    if (storage.hasSimilarSearchBegunThisRun())
        return std::nullopt;
    const QByteArray groupsSettings = storage.similarGroupsSettings();
    if (!KTSimilarGroupsSettings::fromBytes(groupsSettings)) {
        // Groups of a session from before the search noted their settings: they were made with
        // those in force, and a search cut short later can be told from them.
        if (!storage.groups().isEmpty())
            storage.noteSimilarGroupsSettings(inForce.toBytes());
        return std::nullopt;
    }
    const KTSimilarGroupsSettings::Settling settling =
        KTSimilarGroupsSettings::settle(inForce, groupsSettings, storage.isSimilarSearchUnderWay());
    if (settling.putBack)
        similar.putBackSearchSettings(*settling.putBack);
    // Told once: a later start has nothing more to say about it.
    storage.forgetSimilarSearchUnderWay();
    if (!settling.tell)
        return std::nullopt;
    const QString settings = similar.searchSettingsDescription();
    qWarning().noquote() << "Warning: the last similarity search did not finish; the settings of the similar"
                         << "groups are in force:" << settings;
    return alert(settling.putBack.has_value(), settings);
}

KTAlert KTUnfinishedSearch::alert(bool settingsPutBack, const QString &settings)
{
    const QString informative =
        settingsPutBack
            ? tr("Vireoscope ended before the search with the new settings was done, so the similar groups "
                 "shown are still those of the settings before it, which are in force again: %1. To search "
                 "with other settings, choose them again.")
                  .arg(settings)
            : tr("Vireoscope ended before the search was done. The similar groups shown are those of the "
                 "settings in force: %1.")
                  .arg(settings);
    return KTAlert::withButtons(message(), informative, {tr("OK")});
}

QString KTUnfinishedSearch::message()
{
    return tr("The last similarity search did not finish.");
}
