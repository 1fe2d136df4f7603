#include "KTDisplayColours.h"

#include "KTCmykTransform.h"
#include "KTColourTransform.h"
#include "KTDecoderCalls.h"
#include "KTIccProfile.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QHash>
#include <QSet>

#include <chrono>
#include <exception>
#include <future>
#include <mutex>

namespace {

/// The text key that marks a picture converted into the display's colours.
const QString kConvertedKey = QStringLiteral("DisplayColours");
/// The transforms kept, one for each source profile seen; a few are all a session meets. Past it
/// the ones made are let go: making one again costs a few milliseconds.
constexpr int kMostTransforms = 32;
/// The CMYK transforms kept (9.5 MB each), for a profile into sRGB and into the display's colours;
/// making one again costs its decoder process about half a second.
constexpr int kMostCmykTransforms = 4;
/// The profiles told of in the log, by their digest; past it the log may tell of one again.
constexpr int kMostTold = 4096;

template <typename T> using Made = std::shared_future<std::shared_ptr<const T>>;

struct State
{
    std::mutex lock;
    /// Empty for sRGB.
    QByteArray display;
    QColorSpace space{QColorSpace::SRgb};
    /// By the digest of the source's profile (of none for sRGB); a null transform shows the source
    /// as it is. Each is made outside the lock: a decode whose profile is being judged waits for
    /// that one alone.
    QHash<QByteArray, Made<KTColourTransform>> transforms;
    /// By the digests of a CMYK profile and of the target's (of none for sRGB).
    QHash<QByteArray, Made<KTCmykTransform>> cmykTransforms;
    /// The digests of the profiles whose failure the log told.
    QSet<QByteArray> told;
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

thread_local QString t_pictureName;

/// The transform `map` holds of `key`, else the one `make` makes, outside the lock, while other
/// threads that want the same key wait for it and threads that want others do not. Past `most`,
/// those made are let go.
template <typename T, typename Make>
std::shared_ptr<const T> madeOnce(QHash<QByteArray, Made<T>> State::*map, int most, const QByteArray &key,
                                  Make make)
{
    State &s = state();
    std::unique_lock lock(s.lock);
    QHash<QByteArray, Made<T>> &made = s.*map;
    const auto found = made.constFind(key);
    if (found != made.constEnd()) {
        const Made<T> waited = *found;
        lock.unlock();
        return waited.get();
    }
    if (made.size() >= most) {
        // Those still being made stay: their threads hold their promises and others wait for them.
        made.removeIf([](typename QHash<QByteArray, Made<T>>::iterator entry) {
            return entry.value().wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
    }
    std::promise<std::shared_ptr<const T>> promise;
    made.insert(key, promise.get_future().share());
    lock.unlock();
    std::shared_ptr<const T> result;
    try {
        result = make();
    } catch (...) {
        promise.set_value(nullptr);
        throw;
    }
    promise.set_value(result);
    return result;
}

/// The key of a profile: its digest, a few bytes whatever its size.
QByteArray digestOf(const QByteArray &icc)
{
    return QCryptographicHash::hash(icc, QCryptographicHash::Sha1);
}

/// Logs `message` of the profile `icc` once for the process (until kMostTold others were told).
void tellOnce(const QByteArray &icc, const QString &message)
{
    const QByteArray digest = digestOf(icc);
    State &s = state();
    {
        const std::lock_guard lock(s.lock);
        if (s.told.contains(digest))
            return;
        if (s.told.size() >= kMostTold)
            s.told.clear();
        s.told.insert(digest);
    }
    qWarning().noquote() << message;
}

/// "the colour profile of PICTURE" when the thread names its picture, else the profile's own name.
QString profileOf(const QColorSpace &space)
{
    if (!t_pictureName.isEmpty())
        return QStringLiteral("the colour profile of %1").arg(t_pictureName);
    const QString description = space.isValid() ? space.description().trimmed() : QString();
    return description.isEmpty() ? QStringLiteral("a colour profile")
                                 : QStringLiteral("the colour profile \"%1\"").arg(description);
}

} // namespace

KTDisplayColours::PictureName::PictureName(const QString &name) : m_before(t_pictureName)
{
    t_pictureName = name;
}

KTDisplayColours::PictureName::~PictureName()
{
    t_pictureName = m_before;
}

void KTDisplayColours::setDisplayProfile(const QByteArray &icc)
{
    const bool rgb = !icc.isEmpty() && KTColourTransform::isRgbProfile(icc);
    State &s = state();
    const std::lock_guard lock(s.lock);
    s.display = rgb ? icc : QByteArray();
    s.space = rgb ? QColorSpace::fromIccProfile(icc) : sRgb();
    s.transforms.clear();
    s.cmykTransforms.clear();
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
    const QByteArray display = displayProfile();
    if (sourceIsSRgb && display.isEmpty())
        return nullptr;
    const QByteArray source = sourceIsSRgb ? QByteArray() : space.iccProfile();
    return madeOnce(&State::transforms, kMostTransforms, digestOf(source), [&] {
        QString whyNot;
        std::shared_ptr<const KTColourTransform> transform =
            KTColourTransform::create(source, display, &whyNot);
        if (!whyNot.isEmpty())
            tellOnce(source, QStringLiteral("Warning: %1 is not followed (%2): its pictures are shown in "
                                            "their file's colours")
                                 .arg(profileOf(space), whyNot));
        return transform;
    });
}

std::shared_ptr<const KTCmykTransform> KTDisplayColours::cmykTransform(const QByteArray &icc,
                                                                       KTColours colours)
{
    const QByteArray target = colours == KTColours::Display ? displayProfile() : QByteArray();
    const auto notFollowed = [&icc](const QString &why) {
        tellOnce(icc, QStringLiteral("Warning: %1 is not followed (%2): its CMYK is shown as its values say")
                          .arg(profileOf(QColorSpace()), why));
        return nullptr;
    };
    // A decoder process makes no other: its decode is stopped whole past its budget.
    if (KTDecoderCalls::isDecoderProcess())
        return notFollowed(QStringLiteral("the photo is decoded in a decoder process"));
    const QByteArray key = digestOf(icc) + digestOf(target);
    return madeOnce(
        &State::cmykTransforms, kMostCmykTransforms, key, [&]() -> std::shared_ptr<const KTCmykTransform> {
            const KTIccProfile profile = KTIccProfile::read(icc);
            if (profile.colours() != KTIccProfile::Colours::Cmyk ||
                profile.kind() == KTIccProfile::Kind::Unreadable)
                return notFollowed(profile.colours() != KTIccProfile::Colours::Cmyk
                                       ? QStringLiteral("no CMYK profile")
                                       : profile.reason());
            QString whyNot;
            const QImage table = KTDecoderCalls::cmykTable(icc, target, profileOf(QColorSpace()), &whyNot);
            std::shared_ptr<const KTCmykTransform> transform =
                table.isNull() ? nullptr : KTCmykTransform::fromTable(table, target);
            if (!transform)
                return notFollowed(whyNot.isEmpty() ? QStringLiteral("littleCMS could not read it") : whyNot);
            return transform;
        });
}

void KTDisplayColours::tellIgnoredProfile(const QByteArray &icc, const QString &shownAs)
{
    const KTIccProfile profile = KTIccProfile::read(icc);
    const QString why = profile.kind() == KTIccProfile::Kind::Unreadable
                            ? profile.reason()
                            : QStringLiteral("Qt cannot read it");
    tellOnce(icc, QStringLiteral("Warning: %1 cannot be read (%2) and is ignored: it is shown as %3")
                      .arg(profileOf(QColorSpace()), why, shownAs));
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
