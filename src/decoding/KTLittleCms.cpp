/*
 * Helpers that open ICC profiles, read and build RGB matrix-shaper profiles, and sample tone
 * curves through littleCMS. readShaper copies a profile's colorants and keeps pointers to its
 * curve tags. shaperProfile writes such colorants and curves into a new profile. Profiles close
 * themselves when their Profile handle goes.
 */
#include "KTLittleCms.h"

namespace KTLittleCms {

Profile openProfile(const QByteArray &icc)
{
    // Bytes littleCMS cannot parse give a null Profile.
    if (icc.isEmpty())
        return Profile(cmsCreate_sRGBProfile());
    return Profile(cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size())));
}

bool readShaper(cmsHPROFILE profile, cmsUInt32Number direction, Shaper &shaper)
{
    // Only RGB matrix-shapers qualify, and the colour-table check asks about the perceptual intent
    // alone.
    if (cmsGetColorSpace(profile) != cmsSigRgbData || !cmsIsMatrixShaper(profile) ||
        cmsIsCLUT(profile, INTENT_PERCEPTUAL, direction))
        return false;
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                          cmsSigBlueColorantTag};
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int c = 0; c < 3; ++c) {
        const auto *xyz = static_cast<const cmsCIEXYZ *>(cmsReadTag(profile, colorants[c]));
        auto *curve = static_cast<cmsToneCurve *>(cmsReadTag(profile, curves[c]));
        if (!xyz || !curve)
            return false;
        // Row r holds X, Y or Z and column c holds channel c, so the matrix times an RGB column
        // gives XYZ.
        shaper.toXyz[0][size_t(c)] = xyz->X;
        shaper.toXyz[1][size_t(c)] = xyz->Y;
        shaper.toXyz[2][size_t(c)] = xyz->Z;
        // These curves belong to the profile and live only as long as it stays open.
        shaper.curves[size_t(c)] = curve;
    }
    return true;
}

cmsToneCurve *toneCurve(const KTIccProfile::Curve &curve)
{
    // A negative function marks a table of 16-bit samples.
    if (curve.function < 0)
        return cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(curve.table.size()), curve.table.data());
    // littleCMS numbers the ICC's parametric functions from 1.
    return cmsBuildParametricToneCurve(nullptr, curve.function + 1, curve.parameters.data());
}

Profile shaperProfile(const Matrix &toXyz, const std::array<cmsToneCurve *, 3> &curves)
{
    Profile profile(cmsCreateProfilePlaceholder(nullptr));
    if (!profile)
        return profile;
    cmsHPROFILE p = profile.get();
    cmsSetProfileVersion(p, 4.3);
    cmsSetDeviceClass(p, cmsSigDisplayClass);
    cmsSetColorSpace(p, cmsSigRgbData);
    cmsSetPCS(p, cmsSigXYZData);
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                          cmsSigBlueColorantTag};
    const cmsTagSignature trcs[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    // The && chain stops writing at the first tag that fails.
    bool written = cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    for (size_t c = 0; c < 3; ++c) {
        const cmsCIEXYZ colorant = {toXyz[0][c], toXyz[1][c], toXyz[2][c]};
        written = written && cmsWriteTag(p, colorants[c], &colorant) && cmsWriteTag(p, trcs[c], curves[c]);
    }
    // On failure the half-written profile closes as `profile` goes out of scope.
    return written ? std::move(profile) : Profile();
}

std::vector<double> levelThresholds(const cmsToneCurve *curve)
{
    std::vector<double> thresholds(255);
    for (int j = 0; j < 255; ++j) {
        // Samples at level midpoints, from 0.5/255 up to 254.5/255.
        thresholds[size_t(j)] = cmsEvalToneCurveFloat(curve, cmsFloat32Number((j + 0.5) / 255));
        if (j > 0 && thresholds[size_t(j)] < thresholds[size_t(j - 1)])
            return {};
    }
    return thresholds;
}

} // namespace KTLittleCms
