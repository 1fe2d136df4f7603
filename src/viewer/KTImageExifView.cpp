/*
 * The EXIF panel's rows are built once, in the constructor, as a title in display order plus a
 * function that reads the current state, with separator positions kept as row indices. Each setter
 * stores its input and calls updateExifTableView(), which runs every row's function through
 * valueForInfoKey() and hands the titles, texts and separators to the table view in one go. The
 * table sits in a scroll area above a fixed-height histogram area.
 */
#include "KTImageExifView.h"

#include "KTAbstractScroller.h"
#include "KTDictionaryExif.h"
#include "KTExifTableView.h"
#include "KTFileName.h"
#include "KTImageProperties.h"
#include "KTInfoStrings.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace {

/// Room for the widest title: the table is as wide as its two columns.
constexpr int kTitleColumnWidth = 116;
// Fixed, so the scroll area (stretch 1) gets all the height the histogram and the margins leave.
constexpr int kHistogramHeight = 110;

} // namespace

QColor KTImageExifView::backgroundColor()
{
    return QColor::fromRgbF(22 / 255.0, 22 / 255.0, 22 / 255.0, 1.0);
}

QColor KTImageExifView::shadowBorderColor()
{
    return QColor::fromRgbF(88 / 255.0, 82 / 255.0, 77 / 255.0, 1.0);
}

KTImageExifView::KTImageExifView(QWidget *parent) : QWidget(parent)
{
    // Every value reads the view's current properties when it runs; without properties a
    // camera value is missing.
    const auto exif = [this](QString (*read)(const QVariantMap &)) -> Value {
        // A null result for a file without properties becomes "---" in valueForInfoKey(), like any
        // empty reading.
        return [this, read] { return m_metadata.isEmpty() ? QString() : read(m_metadata); };
    };
    addRow(QStringLiteral("Name"), [this] { return m_fileName; });
    addRow(QStringLiteral("Catalog"), [this] {
        // The name of the folder that holds the file, shown through KTFileName::displayName().
        return m_filePath.isEmpty() ? QString() : KTFileName::displayName(QFileInfo(m_filePath).dir().dirName());
    });
    addRow(QStringLiteral("Type"), [this] { return fileTypeDescription(); });
    addRow(QStringLiteral("Size"), [this] { return fileSize(); });
    addRow(QStringLiteral("Time"), [this] { return fileTime(); });
    addRow(QStringLiteral("Resolution"), [this] { return imageDimensions(); });
    addRow(QStringLiteral("DPI"), [this] {
        // With properties, the width and height strings are joined as "<width>x<height>", for
        // example "300x300".
        return m_metadata.isEmpty()
                   ? noValue()
                   : QStringLiteral("%1x%2").arg(KTDictionaryExif::dpiWidthString(m_metadata),
                                                 KTDictionaryExif::dpiHeightString(m_metadata));
    });
    // Recorded after "DPI", the seventh row, as index 6; the second separator follows "Flash" at
    // index 13.
    addSeparator();
    addRow(QStringLiteral("Exposure"), exif(&KTDictionaryExif::exposureTimeString));
    addRow(QStringLiteral("F-Stop"), [this] {
        const QString f = m_metadata.isEmpty() ? QString() : KTDictionaryExif::fNumberString(m_metadata);
        // An empty reading stays empty, so the row reads "---" and not a bare "f/".
        return f.isEmpty() ? QString() : QStringLiteral("f/%1").arg(f);
    });
    addRow(QStringLiteral("Focal Length"), [this] {
        const QString focal =
            m_metadata.isEmpty() ? QString() : KTDictionaryExif::focalLengthTrimmed(m_metadata);
        // Only a null reading counts as missing here; anything else gets the "mm" suffix.
        return focal.isNull() ? QString() : QStringLiteral("%1mm").arg(focal);
    });
    // A file without an exposure bias (no EXIF at all, say) reads "---", not "0 EV".
    addRow(QStringLiteral("Exposure Bias"), [this] {
        const bool told = m_metadata.value(kImagePropertyExifDictionary)
                              .toMap()
                              .contains(kImagePropertyExifExposureBiasValue);
        return told ? KTDictionaryExif::exposureBias(m_metadata) : QString();
    });
    addRow(QStringLiteral("ISO"), exif(&KTDictionaryExif::ISO));
    addRow(QStringLiteral("Exposure Program"), exif(&KTDictionaryExif::exposureProgramString));
    addRow(QStringLiteral("Flash"), exif(&KTDictionaryExif::flashFiredString));
    addSeparator();
    addRow(QStringLiteral("Lens"), exif(&KTDictionaryExif::lensModel));
    addRow(QStringLiteral("Camera Maker"), exif(&KTDictionaryExif::cameraMaker));
    addRow(QStringLiteral("Camera Model"), exif(&KTDictionaryExif::cameraModel));
    addRow(QStringLiteral("Color Model"), exif(&KTDictionaryExif::colorModel));
    addRow(QStringLiteral("Color Space"), [this] { return m_colorSpaceName; });

    m_exifTableView = new KTExifTableView;
    // The table is exactly as wide as the title column, the gap to the values and the value
    // column.
    m_exifTableView->setFixedWidth(kTitleColumnWidth + KTExifTableView::kColumnOffset +
                                   KTExifTableView::kValueWidth);
    m_scrollView = new QScrollArea(this);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Horizontal scrolling is off because the width is fixed; a resizable widget lets the table
    // follow the viewport's height.
    m_scrollView->setWidgetResizable(true);
    m_scrollView->setWidget(m_exifTableView);
    // Transparent palette and no auto-fill on viewport and table let the panel's own dark fill
    // from paintEvent() show through.
    QPalette clear = m_scrollView->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    m_scrollView->setPalette(clear);
    m_scrollView->viewport()->setAutoFillBackground(false);
    m_exifTableView->setAutoFillBackground(false);
    // The scroll view is as wide as the table plus the scroller and 5 points.
    m_scrollView->setFixedWidth(m_exifTableView->width() + int(KTAbstractScroller::defaultScrollerWidth()) +
                                5);
    m_histogramView = new QWidget(this);
    m_histogramView->setFixedHeight(kHistogramHeight);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 0, 8, 8);
    column->setSpacing(8);
    column->addWidget(m_scrollView, 1);
    column->addWidget(m_histogramView);
    // With no properties and no URL yet, every row starts as "---".
    updateExifTableView();
}

void KTImageExifView::addRow(const QString &title, Value value)
{
    m_namesArray.append(title);
    // Titles are the hash keys, so a repeated title would be listed twice but both entries would
    // show the later function's value.
    m_values.insert(title, std::move(value));
}

void KTImageExifView::addSeparator()
{
    // The index of the row just added: a separator is drawn after it.
    m_separators.insert(int(m_namesArray.size()) - 1);
}

void KTImageExifView::setMetadata(const QVariantMap &metadata)
{
    m_metadata = metadata;
    updateExifTableView();
}

void KTImageExifView::setFileURL(const QUrl &url)
{
    m_fileURL = url;
    m_filePath = KTFileName::fromUrl(url);
    m_fileName = m_filePath.isEmpty() ? QString() : KTFileName::displayName(QFileInfo(m_filePath).fileName());
    updateExifTableView();
}

void KTImageExifView::setColorSpaceName(const QString &name)
{
    // `==` treats null and empty strings as equal, so nullness is compared as well and a change
    // between the two still rebuilds the rows.
    if (name == m_colorSpaceName && name.isNull() == m_colorSpaceName.isNull())
        return;
    m_colorSpaceName = name;
    updateExifTableView();
}

QString KTImageExifView::valueForInfoKey(const QString &title) const
{
    const auto value = m_values.constFind(title);
    // A title that was never added reads "---" instead of failing.
    if (value == m_values.constEnd())
        return noValue();
    const QString text = (*value)();
    return text.isEmpty() ? noValue() : text;
}

void KTImageExifView::updateExifTableView()
{
    QStringList values;
    for (const QString &title : std::as_const(m_namesArray))
        values.append(valueForInfoKey(title));
    // Does nothing until the constructor has made the table.
    if (m_exifTableView)
        m_exifTableView->setRowsTitles(m_namesArray, values, m_separators);
}

QString KTImageExifView::fileTypeDescription() const
{
    if (m_fileName.isEmpty())
        return {};
    // The type is guessed from the name's extension alone, not from the file's contents; the MIME
    // type's description is shown.
    return QMimeDatabase().mimeTypeForFile(m_fileName, QMimeDatabase::MatchExtension).comment();
}

QString KTImageExifView::fileSize() const
{
    if (m_filePath.isEmpty())
        return {};
    struct stat file = {};
    // A failed stat logs a warning and leaves the row at "---".
    if (!KTFileName::stat(m_filePath, &file)) {
        qWarning().noquote() << QStringLiteral("Failed to retreive file size at path %1 with error %2")
                                    .arg(m_filePath, QStringLiteral("No such file or directory"));
        return {};
    }
    return KTInfoStrings::byteCount(file.st_size);
}

QString KTImageExifView::fileTime() const
{
    if (m_metadata.isEmpty())
        return {};
    const QString date = KTDictionaryExif::dateString(m_metadata);
    // A date shows only when there are properties: the EXIF date first, otherwise the file's
    // creation date.
    return date.isEmpty() ? KTInfoStrings::fileCreationDate(m_filePath) : date;
}

QString KTImageExifView::imageDimensions() const
{
    if (m_metadata.isEmpty())
        return {};
    const QString size = KTInfoStrings::pixelSize(m_metadata);
    // A missing size maps to "---" here directly; valueForInfoKey() would have done the same with
    // an empty result.
    return size.isEmpty() ? noValue() : size;
}

void KTImageExifView::paintEvent(QPaintEvent *)
{
    // The whole widget is filled opaquely on every paint; the children drawn over it are
    // transparent.
    QPainter(this).fillRect(rect(), backgroundColor());
}
