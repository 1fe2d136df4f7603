#include "KTDisplayColours.h"

#include "KTColourTransform.h"

#include <QHash>

#include <mutex>

namespace {

/// The text key that marks a picture converted into the display's colours.
const QString kConvertedKey = QStringLiteral("DisplayColours");
/// The transforms kept, one for each source profile seen; a few are all a session meets.
constexpr int kMostTransforms = 32;

struct State
{
    std::mutex lock;
    /// Empty for sRGB.
    QByteArray display;
    QColorSpace space{QColorSpace::SRgb};
    /// By the source's profile (empty for sRGB); a null transform shows the source as it is.
    QHash<QByteArray, std::shared_ptr<const KTColourTransform>> transforms;
};

State &state()
{
    static State s;
    return s;
}

const QColorSpace &sRgb()
{
    static const QColorSpace space(QColorSpace::SRgb);
    return space;
}

} // namespace

void KTDisplayColours::setDisplayProfile(const QByteArray &icc)
{
    const bool rgb = !icc.isEmpty() && KTColourTransform::isRgbProfile(icc);
    State &s = state();
    const std::lock_guard lock(s.lock);
    s.display = rgb ? icc : QByteArray();
    s.space = rgb ? QColorSpace::fromIccProfile(icc) : sRgb();
    s.transforms.clear();
}

QByteArray KTDisplayColours::displayProfile()
{
    State &s = state();
    const std::lock_guard lock(s.lock);
    return s.display;
}

QColorSpace KTDisplayColours::displaySpace()
{
    State &s = state();
    const std::lock_guard lock(s.lock);
    return s.space;
}

std::shared_ptr<const KTColourTransform> KTDisplayColours::transformFrom(const QColorSpace &space)
{
    const bool sourceIsSRgb = !space.isValid() || space == sRgb();
    State &s = state();
    const std::lock_guard lock(s.lock);
    if (sourceIsSRgb && s.display.isEmpty())
        return nullptr;
    const QByteArray source = sourceIsSRgb ? QByteArray() : space.iccProfile();
    const auto found = s.transforms.constFind(source);
    if (found != s.transforms.constEnd())
        return *found;
    // Made under the lock, in a few milliseconds: decodes that start together with a new profile
    // wait for its one transform rather than each making its own.
    std::shared_ptr<const KTColourTransform> transform = KTColourTransform::create(source, s.display);
    if (s.transforms.size() >= kMostTransforms)
        s.transforms.clear();
    s.transforms.insert(source, transform);
    return transform;
}

QImage KTDisplayColours::converted(QImage image)
{
    if (image.isNull() || isConverted(image))
        return image;
    const std::shared_ptr<const KTColourTransform> transform = transformFrom(image.colorSpace());
    if (!transform)
        return image;
    QImage result = transform->converted(std::move(image));
    if (!result.isNull())
        markConverted(result);
    return result;
}

bool KTDisplayColours::isConverted(const QImage &image)
{
    return !image.text(kConvertedKey).isEmpty();
}

void KTDisplayColours::markConverted(QImage &image)
{
    image.setColorSpace(displaySpace());
    image.setText(kConvertedKey, QStringLiteral("1"));
}
