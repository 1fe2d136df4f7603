#pragma once

#include <QtGlobal>

/// Reads the colour space that a camera's EXIF states, for a JPEG that carries no colour profile:
/// a camera set to Adobe RGB writes ColorSpace "uncalibrated" (65535) with the interoperability
/// index "R03" (the DCF option file of Adobe RGB), or, on a few older models, ColorSpace 2.
///
/// Threading: stateless; any thread.
class KTExifColourSpace
{
public:
    /// Whether the EXIF laid out as TIFF in `data` (an APP1 segment after its "Exif\0\0") says
    /// Adobe RGB. False for damaged or truncated data: the offsets are checked against `size`.
    static bool isAdobeRgb(const uchar *data, qsizetype size);
};
