#include "KTIccProfile.h"

#include "KTColourFixtures.h"

#include <QColorSpace>

#include <gtest/gtest.h>

// Only primaries and curves of a bounded size (RGB), or one curve (grey), are judged here; colour
// tables (the crafted profile's A2B0 and D2B0 beside its valid primaries), CMYK and bytes that are
// no whole profile are not, each with its reason.
TEST(KTIccProfileTest, OnlyPrimariesAndCurvesAreJudgedHere)
{
    const QByteArray adobe = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    QByteArray tagPastEnd = adobe;
    // The first tag's size, past the profile's end.
    tagPastEnd[132 + 8] = char(0x7f);
    const struct
    {
        const char *name;
        QByteArray icc;
        KTIccProfile::Kind kind;
        KTIccProfile::Colours colours;
        const char *reason;
    } cases[] = {
        {"Adobe RGB", adobe, KTIccProfile::Kind::Shaper, KTIccProfile::Colours::Rgb, ""},
        {"grey", makeGreyProfile(2.2), KTIccProfile::Kind::Shaper, KTIccProfile::Colours::Grey, ""},
        {"crafted", makeCraftedProfile(), KTIccProfile::Kind::Tables, KTIccProfile::Colours::Rgb,
         "colour tables"},
        {"CMYK", makeCmykProfile(), KTIccProfile::Kind::Tables, KTIccProfile::Colours::Cmyk, "CMYK colours"},
        {"truncated", adobe.left(adobe.size() - 40), KTIccProfile::Kind::Unreadable,
         KTIccProfile::Colours::Other, "a truncated profile"},
        {"tag past its end", tagPastEnd, KTIccProfile::Kind::Unreadable, KTIccProfile::Colours::Rgb,
         "a tag past the profile's end"},
        {"no profile", QByteArray(400, 'x'), KTIccProfile::Kind::Unreadable, KTIccProfile::Colours::Other,
         "a truncated profile"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const KTIccProfile profile = KTIccProfile::read(c.icc);
        EXPECT_EQ(profile.kind(), c.kind);
        EXPECT_EQ(profile.colours(), c.colours);
        EXPECT_EQ(profile.reason(), QLatin1String(c.reason));
    }

    // What is read is what the profile says: Adobe RGB's red colorant and gamma (563 / 256).
    const KTIccProfile profile = KTIccProfile::read(adobe);
    EXPECT_NEAR(profile.toXyz()[0][0], 0.6097, 1e-3);
    EXPECT_NEAR(profile.toXyz()[1][0], 0.3111, 1e-3);
    EXPECT_EQ(profile.curves()[0].function, 0);
    EXPECT_NEAR(profile.curves()[0].parameters[0], 2.2, 0.01);
}
