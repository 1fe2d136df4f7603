/*
 * Builds a strip that starts hidden and holds two word-wrapped labels: a message and, in smaller
 * secondary text, advice naming the store folder in native separators. `showFailure` fills the
 * message from the save failure's description, picks the advice by the store's failure kind and
 * shows the strip. `showRecovered` only hides it and leaves the texts in place. `paintEvent` draws
 * the raised background, a reject-coloured accent bar down the left edge and a one-pixel line
 * along the bottom.
 */
#include "KTSaveFailureBar.h"

#include "KTCatalogStore.h"
#include "KTColor.h"
#include "KTError.h"
#include "KTFont.h"
#include "KTImageStorage.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The layout's left margin is this width plus 12 pixels, so the labels never cover the accent bar.
constexpr int kAccentWidth = 4;

QLabel *makeLabel(const QFont &font, const QColor &color)
{
    auto *label = new QLabel;
    label->setFont(font);
    label->setWordWrap(true);
    // Plain text shows any characters in the error or the folder path literally, never as markup;
    // the text can still be selected with the mouse.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

KTSaveFailureBar::KTSaveFailureBar(QString storeFolder, QWidget *parent)
    : QWidget(parent), m_storeFolder(QDir::toNativeSeparators(std::move(storeFolder)))
{
    setObjectName(QStringLiteral("saveFailureBar"));
    setFocusPolicy(Qt::NoFocus);
    m_message = makeLabel(ktBodyFont(), KTPalette::kText);
    m_advice = makeLabel(ktSmallFont(), KTPalette::kSecondaryText);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_message);
    texts->addWidget(m_advice);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(kAccentWidth + 12, 8, 12, 8);
    layout->addLayout(texts, 1);
    hide();
}

KTSaveFailureBar::~KTSaveFailureBar() = default;

void KTSaveFailureBar::showFailure(const KTError &error)
{
    m_message->setText(
        tr("Your latest decisions are not saved: %1.").arg(KTImageStorage::describeSaveFailure(error)));
    QString advice;
    // ReadOnly and CannotOpen share the writable-folder advice. Any other failure, DiskFull aside,
    // gets the advice about retrying every few seconds.
    switch (KTCatalogStore::failureOf(error)) {
    case KTCatalogStore::Failure::DiskFull:
        advice = tr("Free some space on the disk of “%1”. Vireoscope keeps your decisions and saves them by "
                    "itself once there is room.")
                     .arg(m_storeFolder);
        break;
    case KTCatalogStore::Failure::ReadOnly:
    case KTCatalogStore::Failure::CannotOpen:
        advice =
            tr("Make “%1” and the session file in it writable. Vireoscope keeps your decisions and saves "
               "them by itself once it can.")
                .arg(m_storeFolder);
        break;
    default:
        advice =
            tr("Vireoscope keeps your decisions and tries again every few seconds. The session is kept in "
               "“%1”.")
                .arg(m_storeFolder);
        break;
    }
    m_advice->setText(advice);
    show();
}

void KTSaveFailureBar::showRecovered()
{
    hide();
}

QString KTSaveFailureBar::message() const
{
    return m_message->text();
}

QString KTSaveFailureBar::advice() const
{
    return m_advice->text();
}

void KTSaveFailureBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), KTPalette::kRaised);
    // The bar spans x 0 to 3 at full height; the next call fills only the last pixel row, as a
    // separator.
    painter.fillRect(QRect(0, 0, kAccentWidth, height()), KTPalette::kReject);
    painter.fillRect(QRect(0, height() - 1, width(), 1), KTPalette::kLine);
}
