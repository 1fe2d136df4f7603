#include "KTSimilarGroupsSettings.h"

#include <QCborMap>
#include <QCborValue>

namespace {

const QString kLevelKey = QStringLiteral("level");
const QString kTimeRangeKey = QStringLiteral("timeRange");
const QString kManualSettingsKey = QStringLiteral("manualSettings");

} // namespace

int KTSimilarGroupsSettings::searchLevel(const QVariant &level)
{
    const int number = level.isValid() ? level.toInt() : 0;
    return number >= 1 && number <= int(KTSimilarFinderModes.size()) ? number : 0;
}

bool KTSimilarGroupsSettings::operator==(const KTSimilarGroupsSettings &other) const
{
    return level == other.level && timeRange == other.timeRange &&
           (!isManual() || manualSettings.bytes() == other.manualSettings.bytes());
}

QByteArray KTSimilarGroupsSettings::toBytes() const
{
    // CBOR keeps every double exactly: the settings read back compare equal to these.
    QCborMap map;
    map.insert(kLevelKey, level);
    map.insert(kTimeRangeKey, timeRange);
    map.insert(kManualSettingsKey, QCborValue::fromVariant(manualSettings.toPropertyList()));
    return QCborValue(map).toCbor();
}

std::optional<KTSimilarGroupsSettings> KTSimilarGroupsSettings::fromBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    const QCborValue value = QCborValue::fromCbor(bytes);
    if (!value.isMap())
        return std::nullopt;
    const QCborMap map = value.toMap();
    if (!map.value(kLevelKey).isInteger() || !map.value(kTimeRangeKey).isDouble() ||
        !map.value(kManualSettingsKey).isMap())
        return std::nullopt;
    const std::unique_ptr<KTSearchSettings> manual =
        settingsFromPropertyList(map.value(kManualSettingsKey).toVariant().toMap());
    if (!manual)
        return std::nullopt;
    KTSimilarGroupsSettings settings;
    settings.level = searchLevel(int(map.value(kLevelKey).toInteger()));
    settings.timeRange = map.value(kTimeRangeKey).toDouble();
    settings.manualSettings = *manual;
    return settings;
}

KTSimilarGroupsSettings::Settling KTSimilarGroupsSettings::settle(const KTSimilarGroupsSettings &inForce,
                                                                  const QByteArray &groupsSettings,
                                                                  bool searchUnderWay)
{
    const std::optional<KTSimilarGroupsSettings> groups = fromBytes(groupsSettings);
    if (!groups)
        return {};
    Settling settling;
    if (*groups != inForce)
        settling.putBack = groups;
    // Only the store's note says a search was cut short. Settings that differ without it were
    // changed outside the session (settings reset, a new configuration folder): the groups'
    // settings go back in force without a word, so that the groups shown are those of the settings
    // shown. Searching again instead would run a search nobody asked for at start and replace
    // groups the user may have reviewed.
    settling.tell = searchUnderWay;
    return settling;
}
