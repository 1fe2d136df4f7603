#include "KTColourTransform.h"

#include "KTDecodingFixtures.h"

#include <QColorSpace>
#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <lcms2.h>

namespace {

QImage colourRamps()
{
    QImage picture(256, 48, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < 256; ++x) {
            const int band = y / 8;
            line[x] =
                qRgb(band & 1 ? x : 255 - x, band & 2 ? x : (band * 40) & 255, band & 4 ? 255 - x : x / 2);
        }
    }
    return picture;
}

int sampleThrough(const cmsUInt16Number in[], cmsUInt16Number out[], void *transform)
{
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform), in, out, 1);
    return TRUE;
}

/// A display profile of colour tables alone (as a measuring device makes), sampled from Display P3
/// in both directions.
QByteArray tableProfile()
{
    const QByteArray p3 = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    cmsHPROFILE shaper = cmsOpenProfileFromMem(p3.constData(), cmsUInt32Number(p3.size()));
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab =
        cmsCreateTransform(shaper, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHTRANSFORM fromLab =
        cmsCreateTransform(lab, TYPE_Lab_16, shaper, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    // Version 2: its table tags hold a bare colour table.
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigDisplayClass);
    cmsSetColorSpace(profile, cmsSigRgbData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    const auto table = [](cmsHTRANSFORM transform) {
        cmsPipeline *pipeline = cmsPipelineAlloc(nullptr, 3, 3);
        cmsStage *grid = cmsStageAllocCLut16bit(nullptr, 33, 3, 3, nullptr);
        cmsStageSampleCLut16bit(grid, sampleThrough, transform, 0);
        cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, grid);
        return pipeline;
    };
    cmsPipeline *a2b = table(toLab);
    cmsPipeline *b2a = table(fromLab);
    cmsWriteTag(profile, cmsSigAToB0Tag, a2b);
    cmsWriteTag(profile, cmsSigBToA0Tag, b2a);
    cmsUInt32Number size = 0;
    QByteArray bytes;
    if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(qsizetype(size));
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
    }
    cmsPipelineFree(a2b);
    cmsPipelineFree(b2a);
    cmsCloseProfile(profile);
    cmsDeleteTransform(toLab);
    cmsDeleteTransform(fromLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(shaper);
    return bytes;
}

/// littleCMS's tificc converting `picture` from the profile `source` into `target`, not
/// precalculated; null when it fails.
QImage tificc(const QImage &picture, const QByteArray &source, const QByteArray &target, const QDir &folder)
{
    writeFileBytes(folder.filePath("in.icc"), source);
    writeFileBytes(folder.filePath("out.icc"), target);
    QImage values = picture.convertToFormat(QImage::Format_RGB888);
    values.setColorSpace(QColorSpace());
    values.save(folder.filePath("in.tif"));
    QProcess tool;
    tool.start(QStandardPaths::findExecutable("tificc"),
               {"-i" + folder.filePath("in.icc"), "-o" + folder.filePath("out.icc"), "-c0",
                folder.filePath("in.tif"), folder.filePath("out.tif")});
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
        return {};
    return QImage(folder.filePath("out.tif")).convertToFormat(QImage::Format_RGB32);
}

} // namespace

// A display profile of colour tables is converted into by littleCMS itself, within a level of its
// own tool's exact conversion (alpha kept); a palette picture keeps its indices, its colours
// converted as the same picture's pixels are.
TEST(KTColourTransformTest, ColoursAsShotOnADisplayWithTablesAndInAPalette)
{
    if (QStandardPaths::findExecutable("tificc").isEmpty())
        GTEST_SKIP() << "tificc (Debian package liblcms2-utils, which scripts/deps.sh installs) is missing";
    QTemporaryDir dir;
    const QByteArray adobe = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    const QByteArray display = tableProfile();
    ASSERT_FALSE(display.isEmpty());
    const auto transform = KTColourTransform::create(adobe, display);
    ASSERT_TRUE(transform);
    EXPECT_FALSE(transform->isTabulated());
    QImage picture = colourRamps().convertToFormat(QImage::Format_ARGB32);
    picture.setPixel(3, 3, qRgba(10, 200, 30, 77));
    const QImage converted = transform->converted(picture);
    const QImage expected = tificc(picture, adobe, display, QDir(dir.path()));
    ASSERT_FALSE(expected.isNull());
    EXPECT_LE(largestChannelDifference(converted.convertToFormat(QImage::Format_RGB32), expected,
                                       QImage::Format_RGB32),
              1);
    EXPECT_EQ(qAlpha(converted.pixel(3, 3)), 77);

    const auto tabulated = KTColourTransform::create(adobe, {});
    ASSERT_TRUE(tabulated);
    const QImage palette = colourRamps().convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    const QImage convertedPalette = tabulated->converted(palette);
    ASSERT_EQ(convertedPalette.format(), QImage::Format_Indexed8);
    EXPECT_EQ(convertedPalette.pixelIndex(100, 20), palette.pixelIndex(100, 20));
    EXPECT_EQ(convertedPalette.convertToFormat(QImage::Format_RGB32),
              tabulated->converted(palette.convertToFormat(QImage::Format_RGB32)));
}

// A transform that would change no 8-bit colour is none: another maker's sRGB profile into
// littleCMS's sRGB, and a working space into itself, cost nothing; Adobe RGB into sRGB does not.
TEST(KTColourTransformTest, NoTransformWhereNoColourChanges)
{
    const QByteArray adobe = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    EXPECT_FALSE(KTColourTransform::create(QColorSpace(QColorSpace::SRgb).iccProfile(), {}));
    EXPECT_FALSE(KTColourTransform::create(adobe, adobe));
    EXPECT_TRUE(KTColourTransform::create(adobe, {}));
    // Bytes that are no profile give no transform.
    EXPECT_FALSE(KTColourTransform::create(QByteArray(200, 'x'), {}));
}
