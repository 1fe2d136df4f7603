/*
 * Keeps a one-line bar in step with one image record: its path, byte size and the info strings of
 * the record's document. setImageMO is the single way in. It first tears down everything tied to
 * the old record through stopFollowingRecord, then starts file monitoring, observes the record's
 * file-exists and size values, and connects to the document's propertiesLoaded to refill the
 * labels row. The deletion observer set up in the constructor routes a deleted record through
 * setImageMO(nullptr), and the destructor runs the same teardown.
 */
#include "KTSingeImageInfoBar.h"

#include "KTCatalogModel.h"
#include "KTColor.h"
#include "KTFileName.h"
#include "KTImageDocument.h"
#include "KTImageMO.h"
#include "KTInfoStrings.h"
#include "KTInfoTextField.h"
#include "KTMultipleLabelsView.h"
#include "KTNamedImages.h"
#include "KTObjectContext.h"
#include "KTRecordDeletion.h"
#include "KTUIImageView.h"

#include <QDir>
#include <QHBoxLayout>

KTSingeImageInfoBar::KTSingeImageInfoBar(QWidget *parent) : QWidget(parent)
{
    // When the followed record is deleted, the bar drops it the normal way, so its observers,
    // connection and file monitoring end too.
    m_deletionObserver = observeRecordDeletion(
        this, [this]() -> const KTRecordRef<KTImageMO> & { return m_imageMO; },
        [this] { setImageMO(nullptr); });
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 0, 0);
    row->setSpacing(8);
    m_imagePathLabel = new KTInfoTextField(this);
    m_imagePathLabel->setTextColor(KTPalette::kText);
    // Long paths lose their start, so the file name at the end stays visible.
    m_imagePathLabel->setElision(KTInfoTextField::Elision::KeepingTheEnd);
    m_imagePathLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_separator = new KTUIImageView(this);
    m_separator->setIsMouseDownCanMoveWindow(false);
    const QString separatorName = QStringLiteral("infobar-separator");
    m_separator->setImage(KTNamedImages::shared().image(separatorName, devicePixelRatioF()));
    // Fixed to the image's natural size, so the layout cannot stretch the separator.
    m_separator->setFixedSize(KTNamedImages::shared().naturalSize(separatorName).toSize());
    m_imageSizeLabel = new KTInfoTextField(this);
    m_imageInfoView = new KTMultipleLabelsView(this);
    row->addWidget(m_imagePathLabel, 1);
    row->addWidget(m_imageSizeLabel);
    row->addWidget(m_separator, 0, Qt::AlignVCenter);
    row->addWidget(m_imageInfoView);
    setInfoHidden(true);
}

KTSingeImageInfoBar::~KTSingeImageInfoBar()
{
    stopFollowingRecord();
}

void KTSingeImageInfoBar::stopFollowingRecord()
{
    m_fileExistsObserver.reset();
    m_sizeObserver.reset();
    // Disconnecting before the document is released stops a late propertiesLoaded from refilling
    // the labels for a record no longer shown.
    if (m_document)
        disconnect(m_document.get(), nullptr, this, nullptr);
    m_document.reset();
    // Stopped only while active, matching the start made in setImageMO.
    if (m_imageMO && m_imageMO->isMonitoringFileSystem())
        m_imageMO->stopMonitoringFileSystem();
}

void KTSingeImageInfoBar::setImageMO(KTImageMO *image)
{
    // The same pointer is followed afresh when the reference reports its record gone.
    if (image == m_imageMO && !m_imageMO.isGone())
        return;
    // Must run before m_imageMO changes, since it stops monitoring on the record still held.
    stopFollowingRecord();
    m_imageMO = image;
    if (image) {
        image->startMonitoringFileSystem();
        // Value observers are registered only for records in the main context; other records still
        // get monitoring and their document.
        if (KTObjectContext *context = image->context(); context && context->isMainContext()) {
            m_fileExistsObserver = context->observe(image, QStringLiteral("originalFileExists"),
                                                    [this](const KTValueChange &change) {
                                                        // A change without a valid new value leaves the
                                                        // visibility as it is.
                                                        if (change.newValue.isValid())
                                                            setInfoHidden(!change.newValue.toBool());
                                                    });
            // The file saved again on disk is read again: its new size, as its new strings come
            // with the document's properties.
            m_sizeObserver = context->observe(image, kImageSizeValueKey,
                                              [this](const KTValueChange &) { refreshSizeText(); });
        }
        m_document = KTImageDocument::forImage(image);
        connect(m_document.get(), &KTImageDocument::propertiesLoaded, this,
                [this] { m_imageInfoView->setStrings(infoStringsFromImageMO()); });
    }
    // Filled at once, empty until the document loads, so the previous record's strings never
    // linger.
    m_imageInfoView->setStrings(infoStringsFromImageMO());
    // Drawn as every name is, whatever its bytes: as the file manager draws it.
    m_imagePathLabel->setStringValue(image ? KTFileName::displayName(QDir::toNativeSeparators(image->path()))
                                           : QString());
    refreshSizeText();
    setInfoHidden(!image);
}

void KTSingeImageInfoBar::refreshSizeText()
{
    // A record whose size is unknown shows as zero bytes.
    m_imageSizeLabel->setStringValue(
        m_imageMO ? KTInfoStrings::byteCount(qint64(m_imageMO->size().value_or(0))) : QString());
}

void KTSingeImageInfoBar::setInfoHidden(bool hidden)
{
    m_infoHidden = hidden;
    for (QWidget *part : {static_cast<QWidget *>(m_separator), static_cast<QWidget *>(m_imageInfoView),
                          static_cast<QWidget *>(m_imagePathLabel), static_cast<QWidget *>(m_imageSizeLabel)})
        part->setVisible(!hidden);
}

QStringList KTSingeImageInfoBar::infoStringsFromImageMO() const
{
    return m_imageMO && m_document ? m_document->properties().infoBarStrings : QStringList();
}
