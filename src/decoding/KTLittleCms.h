#pragma once

#include "KTIccProfile.h"

#include <QByteArray>

#include <lcms2.h>

#include <array>
#include <memory>
#include <vector>

/// What the colour conversions (KTColourTransform, KTCmykTransform) share of littleCMS: opening a
/// display's profile, reading its primaries and curves, and making a profile of primaries and
/// curves read by KTIccProfile. Kept out of every header but theirs.
///
/// Threading: plain functions; any thread.
namespace KTLittleCms {

using Matrix = KTIccProfile::Matrix;

struct ProfileCloser
{
    void operator()(void *profile) const
    {
        if (profile)
            cmsCloseProfile(profile);
    }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

/// The profile of `icc`, a display's or one a decoder process reads; littleCMS's own sRGB for empty
/// bytes. A file's profile is never opened by littleCMS in the application: KTIccProfile reads it.
Profile openProfile(const QByteArray &icc);

/// An RGB profile of three primaries and three tone curves, which the profile's owner keeps.
struct Shaper
{
    Matrix toXyz{};
    std::array<cmsToneCurve *, 3> curves{};
};

/// Reads the primaries and curves of `profile`; false when it has none, or when littleCMS would
/// convert it by its colour tables instead in `direction` (a profile may hold both).
bool readShaper(cmsHPROFILE profile, cmsUInt32Number direction, Shaper &shaper);

/// The tone curve `curve` states, as littleCMS builds it from the same tag; null when littleCMS
/// refuses it. The caller frees it.
cmsToneCurve *toneCurve(const KTIccProfile::Curve &curve);

/// A profile of the primaries `toXyz` and the curves `curves` alone (copied): what was read of a
/// file's profile, and nothing else of it. Null when littleCMS cannot make it.
Profile shaperProfile(const Matrix &toXyz, const std::array<cmsToneCurve *, 3> &curves);

/// The linear light at which each 8-bit level j of `curve` gives way to j + 1: where the curve
/// passes (j + 0.5) / 255. Empty for a curve that ever falls.
std::vector<double> levelThresholds(const cmsToneCurve *curve);

} // namespace KTLittleCms
