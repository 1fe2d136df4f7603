#pragma once

#include <QByteArray>
#include <QImage>

#include <array>
#include <memory>
#include <vector>

/// Converts the CMYK pixels of a JPEG into RGB through the JPEG's ICC profile. A CMYK profile is
/// made of colour tables, which littleCMS may take minutes over (a hostile profile's curves of
/// thousands of segments): its table of colours is made where that can be stopped, in a decoder
/// process within a budget (table(), KTDecoderCalls::cmykTable), and crosses back as a picture of
/// kGridPoints^4 colours, which this class interpolates. Each node is littleCMS's exact conversion
/// (not precalculated) into the target's linear light, unclipped, so that the interpolation neither
/// bends through the target's tone curve nor cuts the corners of its gamut: a colour is within a
/// level or two of littleCMS's exact conversion, and a photo's colours nearly all within one. A
/// target of colour tables (a display profile a measuring device made) is sampled in its own
/// values instead.
///
/// The pixels are Adobe's inverted CMYK that JPEGs hold (255: no ink), as Qt's reader takes them.
/// The profile's perceptual intent is used, as littleCMS's own tools use it.
///
/// Threading: table() on any thread (it blocks for littleCMS); a transform is immutable once
/// made, and any number of threads may convert with it at once.
class KTCmykTransform
{
public:
    /// Nodes on each side of the table: 33^4 colours, made in about half a second, 9.5 MB here. With
    /// 17 a side (a twentieth of the time and memory), 1 % of colours strayed by 2 levels or more.
    static constexpr int kGridPoints = 33;

    /// The table of the CMYK profile `source` into the RGB profile `target` (empty: sRGB): a
    /// picture of kGridPoints^2 x kGridPoints^2 RGBX64 colours, cyan and magenta across, yellow
    /// and black down. Null when littleCMS does not read either profile. Takes whatever littleCMS
    /// takes: the decoder process's side, never the application's.
    static QImage table(const QByteArray &source, const QByteArray &target);

    /// The transform of `table`, made by table() for the same `target`; null for a picture that
    /// is no such table.
    static std::shared_ptr<const KTCmykTransform> fromTable(const QImage &table, const QByteArray &target);

    /// Converts `width` inverted CMYK pixels (four bytes each) into opaque 32-bit RGB.
    void convertRow(const uchar *cmyk, QRgb *out, int width) const;

private:
    KTCmykTransform() = default;

    /// The grid's colours, red, green and blue of each node as the table holds them, and a 0.
    std::vector<quint16> m_grid;
    /// Each channel's 8-bit value of each step of the root of a value from 0 to 1.
    std::array<std::vector<uchar>, 3> m_values;
    /// The node below each 8-bit ink, times the node's stride on its axis, and how far past it the
    /// ink lies (0 to 1).
    std::array<std::array<qint32, 256>, 4> m_below{};
    std::array<float, 256> m_fraction{};
};
