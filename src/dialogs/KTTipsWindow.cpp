/*
 * Builds and runs the tips overlay, a paged tour shown over a parent window. The static table from
 * tips() holds the pages; buildInterface() lays out one set of widgets, and setSelectedIndex()
 * fills and shows or hides them for the chosen page. The arrows, the Left and Right keys and the
 * page dots all lead to setSelectedIndex(). Two values live in the user defaults: whether the tips
 * show at startup, and a counter so each opening starts one page further on. The last page holds a
 * newsletter form that sends the address through ServiceUtils and ends in subscriptionDidEnd().
 */
#include "KTTipsWindow.h"

#include "KTAlert.h"
#include "KTColor.h"
#include "KTDialogPictures.h"
#include "KTFont.h"
#include "KTHelpPage.h"
#include "KTSubscriptionClient.h"
#include "KTUserDefaults.h"
#include "ServiceUtils.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kWindowWidth = 720;
constexpr int kTextWidth = 560;

// Makes a label in the given font and text colour. Whatever horizontal alignment is passed,
// vertical centring is always added to it.
QLabel *label(const QFont &font, const QColor &colour, QWidget *parent,
              Qt::Alignment alignment = Qt::AlignLeft)
{
    auto *result = new QLabel(parent);
    result->setFont(font);
    result->setAlignment(alignment | Qt::AlignVCenter);
    QPalette palette = result->palette();
    palette.setColor(QPalette::WindowText, colour);
    result->setPalette(palette);
    return result;
}

/// A flat button: a pictogram without a background.
KTAbstractButton *iconButton(const QString &pictogram, QWidget *parent)
{
    // Empty image names for the normal and pushed states leave the button with no background, so
    // only the centred pictogram is drawn.
    auto *button = new KTAbstractButton(parent);
    button->setNormalStateImageWithImageNames(QString(), QString(), QString());
    button->setPushedStateImageWithImageNames(QString(), QString(), QString());
    button->setPictogramName(pictogram);
    button->setPictogramPosition(KTAbstractButton::PictogramCentered);
    button->setFixedSize(24, 24);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QFont descriptionFont()
{
    // Uses the same kDescriptionFontSize that attributedDescriptionWithText() writes into its
    // HTML, so the label's own font matches the styled text.
    QFont font = ktFont(QFont().family(), KTTipsWindow::kDescriptionFontSize);
    font.setWeight(QFont::Light);
    return font;
}

} // namespace

KTTipsWindow::KTTipsWindow(QWidget *parent) : KTOverlayWindow(parent)
{
    // Registers the pictures before the interface is built, because building it already names the
    // application icon.
    KTDialogPictures::registerPictures();
    buildInterface();

    // Reading wantsShowAtStartup() here can store its default on a first launch (see that method).
    // Setting the box this way does not emit clicked, so nothing is written back.
    m_showAtStartupCheckbox->setChecked(wantsShowAtStartup());
    m_pageControl->setNumberOfItems(numberOfPages());
    KTUserDefaults &defaults = KTUserDefaults::standardUserDefaults();
    // A stored value below zero counts as zero. The counter is raised and synced at once, so the
    // next opening starts one page further on.
    const qint64 opening = std::max<qint64>(0, defaults.integerForKey(kKTTipIndexKey));
    defaults.setInteger(opening + 1, kKTTipIndexKey);
    defaults.synchronize();
    // No page yet, so the first selection counts as a change.
    m_selectedIndex = -1;
    // The counter wraps around the page count. With eleven pages, a stored 12 opens page index 1
    // and stores 13.
    setSelectedIndex(int(opening % numberOfPages()));
}

KTTipsWindow::~KTTipsWindow() = default;

void KTTipsWindow::presentOver(QWidget *parent)
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    // Main thread only. Creating and showing the overlay is left to KTOverlayWindow::present with
    // PositionKept.
    KTOverlayWindow::present<KTTipsWindow>(parent, KTOverlayWindow::PositionKept);
}

bool KTTipsWindow::wantsShowAtStartup()
{
    KTUserDefaults &defaults = KTUserDefaults::standardUserDefaults();
    // First call with no stored value: false is stored, but true is returned. The tips show on the
    // first launch and on no later launch unless the user ticks the box.
    if (!defaults.hasStoredValue(kKTShowTipsKey)) {
        defaults.setBool(false, kKTShowTipsKey);
        defaults.synchronize();
        return true;
    }
    return defaults.boolForKey(kKTShowTipsKey);
}

void KTTipsWindow::setWantsShowAtStartup(bool show)
{
    KTUserDefaults &defaults = KTUserDefaults::standardUserDefaults();
    defaults.setBool(show, kKTShowTipsKey);
    defaults.synchronize();
}

// The table is built once, on first use, and shared by every window.
const QVector<KTTipsWindow::Tip> &KTTipsWindow::tips()
{
    static const QVector<Tip> pages = [] {
        // A page with no text (a null first part) stays a title only, with no description and no
        // picture. Otherwise the two parts are joined by a blank line, and the picture is looked
        // up by the page's number.
        const auto page = [](int number, const char *title, const char *first, const char *second) {
            Tip tip{tr(title), {}, {}};
            if (first) {
                tip.desc = tr(first) + QStringLiteral("\n\n") + tr(second);
                tip.image = KTDialogPictures::tipImageName(number);
            }
            return tip;
        };
        // The first and the last entries are titles only. setSelectedIndex() shows the icon block
        // and the welcome or closing content for index 0 and the last index, so those two entries
        // must stay at the ends.
        return QVector<Tip>{
            page(1, "Welcome", nullptr, nullptr),
            page(2, "Where to Start?",
                 "Drag and drop your folder with images inside the Sources block or click Add Folder or Add "
                 "Catalog. Then click Start. ",
                 "Vireoscope will automatically scan your images, creating small thumbnail photos and decide "
                 "which images are duplicates or similar to others."),
            page(3, "Import from Libraries",
                 "Vireoscope integrates flawlessly with your Lightroom, Aperture and iPhoto libraries. To "
                 "import "
                 "from the library, click Add Catalog.",
                 "You’ll see a system window, which will let you find the library you wish to import. Click "
                 "the "
                 "“Add” button. Then click “Start” to proceed."),
            page(4, "Similars View",
                 "After the import, Vireoscope will display all of your photos in the Timeline View. It  "
                 "will also "
                 "automatically move similar photos & duplicates into the Similars View.",
                 "Images will be grouped, so you can easily pick the best ones from each group. You can open "
                 "the "
                 "group by double-clicking on it or simply pressing the spacebar."),
            page(5, "Custom Accuracy",
                 "You can customize the precision of how Vireoscope analyzes similar files and duplicates. "
                 "The "
                 "Highest accuracy means that the software will group only the images that are nearly 100% "
                 "the "
                 "same or are actual duplicates.",
                 "You can also sort by the Time Range within which the images were taken, ranging from "
                 "seconds to "
                 "minutes."),
            page(6, "Groups of Similars",
                 "Double click on the group in Similars View to enter that group. To select an image you "
                 "like, "
                 "mouse over the photo & click on the “Flag” icon in the upper left.",
                 "If there’s a single image you don’t like, click on the button with the “X” symbol to move "
                 "it to "
                 "the Rejects View."),
            page(7, "Select Multiple Images",
                 "A group of similars may have more than 1 image you want to keep. Simply hold the Ctrl key "
                 "and "
                 "click on those images.",
                 "Click on the “Flag” button to favorite all the images. Then click the “Resolve Group” "
                 "button to "
                 "move those you don’t like to the Rejects View. Favorited images will be moved to the Picks "
                 "View."),
            page(8, "Timeline View",
                 "The Timeline View shows you all the images you originally chose by opening up a specific "
                 "folder "
                 "or library. It conveniently groups them by the date they were taken.",
                 "Change the range by clicking on the drop-down menu. The Timeline View makes it easy to "
                 "pick the "
                 "best images that you took during a certain event."),
            page(9, "Picks View",
                 "Images that you decide to keep, get automatically moved to the Picks View. You can then "
                 "easily "
                 "move or copy them to a folder on your computer or in your library by highlighting them and "
                 "clicking on the “Export Picks” button.",
                 // What the Share menu offers on this desktop: no social networks, no other apps of
                 // the maker.
                 "You can also share them by e-mail or open them in the image editors of your desktop "
                 "from the Share menu."),
            page(10, "Rejects View",
                 "Those images you didn’t like or didn’t want to keep are moved to the Rejects View. You can "
                 "export "
                 "them to a separate folder by clicking Export, or remove them completely. ",
                 "If you find some images in the Rejects View that you actually want to keep, highlight "
                 "those and "
                 "click the “Restore” button."),
            page(11, "Get Started!", nullptr, nullptr),
        };
    }();
    return pages;
}

void KTTipsWindow::buildInterface()
{
    // One column from top to bottom: close button, title, a content area of fixed height,
    // navigation row, startup checkbox.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 12, 32, 16);
    column->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->addStretch(1);
    auto *close = iconButton(QStringLiteral("close_overlay"), this);
    close->setToolTip(tr("Close"));
    // Closing goes through the overlay's own closeOverlay, not through a close of the window.
    connect(close, &KTControl::clicked, this, &KTOverlayWindow::closeOverlay);
    top->addWidget(close);
    column->addLayout(top);

    QFont titleFont = ktTitleFont();
    titleFont.setPixelSize(22);
    m_tipTitleLabel = label(titleFont, KTPalette::kText, this, Qt::AlignHCenter);
    column->addWidget(m_tipTitleLabel);
    column->addSpacing(16);

    // The middle of the window keeps its height on every page, so the navigation stays put.
    auto *content = new QWidget(this);
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(0);
    // Pages without a picture sit in the middle of the area.
    contentColumn->addStretch(1);

    // The picture row sits inside its own container, so setSelectedIndex() can hide it, together
    // with its bottom margin, on pages with no picture.
    m_tipsContainerView = new QWidget(content);
    auto *pictureRow = new QHBoxLayout(m_tipsContainerView);
    pictureRow->setContentsMargins(0, 0, 0, 20);
    m_tipImageView = new KTPictureView(m_tipsContainerView);
    m_tipImageView->setFixedSize(KTDialogPictures::kTipPictureSize.toSize());
    pictureRow->addWidget(m_tipImageView, 0, Qt::AlignHCenter);
    contentColumn->addWidget(m_tipsContainerView);

    // A fixed text width lets heightForWidth() measure each description the same way below.
    m_tipDescriptionLabel = label(descriptionFont(), Qt::white, content);
    m_tipDescriptionLabel->setTextFormat(Qt::RichText);
    m_tipDescriptionLabel->setWordWrap(true);
    m_tipDescriptionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_tipDescriptionLabel->setFixedWidth(kTextWidth);
    contentColumn->addWidget(m_tipDescriptionLabel, 0, Qt::AlignHCenter);

    // The first and the last page: the application's icon and name over their own content.
    m_infoContainerView = new QWidget(content);
    auto *info = new QVBoxLayout(m_infoContainerView);
    info->setContentsMargins(0, 0, 0, 20);
    info->setSpacing(10);
    auto *icon = new KTPictureView(m_infoContainerView);
    icon->setFixedSize(KTDialogPictures::kApplicationIconSize.toSize());
    icon->setImageName(KTDialogPictures::kApplicationIcon);
    info->addWidget(icon, 0, Qt::AlignHCenter);
    QFont nameFont = ktTitleFont();
    nameFont.setPixelSize(28);
    nameFont.setWeight(QFont::Light);
    QLabel *name = label(nameFont, KTPalette::kText, m_infoContainerView, Qt::AlignHCenter);
    name->setText(ServiceUtils::getApplicationName());
    info->addWidget(name);
    contentColumn->addWidget(m_infoContainerView);

    m_firstTipContent = new QWidget(content);
    auto *first = new QVBoxLayout(m_firstTipContent);
    first->setContentsMargins(0, 8, 0, 0);
    QLabel *welcome = label(descriptionFont(), Qt::white, m_firstTipContent, Qt::AlignHCenter);
    welcome->setTextFormat(Qt::RichText);
    welcome->setWordWrap(true);
    welcome->setFixedWidth(kTextWidth);
    // The welcome text uses the same HTML wrapper as the descriptions. Centring it depends on the
    // wrapper holding the exact substring text-align:left.
    welcome->setText(
        attributedDescriptionWithText(
            tr("A short tour in ten pages, from a folder of shots to the keepers. Turn the pages with "
               "the arrows or the Left and Right keys."))
            .replace(QStringLiteral("text-align:left"), QStringLiteral("text-align:center")));
    first->addWidget(welcome, 0, Qt::AlignHCenter);
    contentColumn->addWidget(m_firstTipContent);

    m_lastTipContent = new QWidget(content);
    auto *last = new QVBoxLayout(m_lastTipContent);
    last->setContentsMargins(0, 8, 0, 0);
    last->setSpacing(14);
    m_lastTipDescriptionLabel = label(descriptionFont(), Qt::white, m_lastTipContent);
    m_lastTipDescriptionLabel->setTextFormat(Qt::RichText);
    m_lastTipDescriptionLabel->setWordWrap(true);
    m_lastTipDescriptionLabel->setFixedWidth(kTextWidth);
    // With browser interaction and external links on, the help link that lastTipDescription() may
    // insert opens in the system browser.
    m_lastTipDescriptionLabel->setTextInteractionFlags(Qt::TextBrowserInteraction);
    m_lastTipDescriptionLabel->setOpenExternalLinks(true);
    last->addWidget(m_lastTipDescriptionLabel, 0, Qt::AlignHCenter);

    auto *form = new QHBoxLayout;
    form->setSpacing(8);
    form->addStretch(1);
    m_emailTextField = new QLineEdit(m_lastTipContent);
    m_emailTextField->setPlaceholderText(tr("Your e-mail address"));
    m_emailTextField->setFixedSize(260, 24);
    m_emailTextField->setFont(ktBodyFont());
    // Return in the field and the button both go to subscribe(), which runs its own guards.
    connect(m_emailTextField, &QLineEdit::returnPressed, this, &KTTipsWindow::subscribe);
    form->addWidget(m_emailTextField);
    m_subscribeButton = new KTSButton(tr("Subscribe"), m_lastTipContent);
    m_subscribeButton->setFixedSize(96, 24);
    m_subscribeButton->setFocusPolicy(Qt::StrongFocus);
    connect(m_subscribeButton, &KTControl::clicked, this, &KTTipsWindow::subscribe);
    form->addWidget(m_subscribeButton);
    // Hidden while stopped, so the spinner shows only while a subscription request is running.
    m_progressIndicator = new KTAbstractProgressIndicator(m_lastTipContent);
    m_progressIndicator->setColor(KTPalette::kText);
    m_progressIndicator->setDisplayedWhenStopped(false);
    m_progressIndicator->setFixedSize(16, 16);
    form->addWidget(m_progressIndicator);
    form->addStretch(1);
    QLabel *newsletter = label(ktBodyFont(), KTPalette::kSecondaryText, m_lastTipContent, Qt::AlignHCenter);
    newsletter->setText(tr("News, tips and new versions by e-mail, a few times a year:"));
    last->addWidget(newsletter);
    last->addLayout(form);
    m_subscriptionNote = label(ktSmallFont(), KTPalette::kSecondaryText, m_lastTipContent, Qt::AlignHCenter);
    m_subscriptionNote->setText(tr("The newsletter sign-up is not set up in this copy of Vireoscope."));
    last->addWidget(m_subscriptionNote);
    m_helpButton = new KTSButton(tr("Open Help"), m_lastTipContent);
    m_helpButton->setFixedSize(128, 24);
    m_helpButton->setFocusPolicy(Qt::StrongFocus);
    connect(m_helpButton, &KTControl::clicked, this, &KTTipsWindow::openHelp);
    last->addWidget(m_helpButton, 0, Qt::AlignHCenter);
    contentColumn->addWidget(m_lastTipContent);
    contentColumn->addStretch(1);
    column->addWidget(content);
    // As tall as the tallest page needs: a picture over the longest description, or the icon
    // over the first or the last page's content.
    int tallest = 0;
    // To measure, each description is put into the label in turn. Pages without text are skipped.
    // The text left in the label is overwritten later by setSelectedIndex().
    for (const Tip &tip : tips()) {
        if (tip.desc.isEmpty())
            continue;
        m_tipDescriptionLabel->setText(attributedDescriptionWithText(tip.desc));
        tallest = std::max(tallest, m_tipDescriptionLabel->heightForWidth(kTextWidth));
    }
    // Every description gets the room of the longest, so the text starts in the same place.
    m_tipDescriptionLabel->setFixedHeight(tallest);
    m_lastTipDescriptionLabel->setText(lastTipDescription());
    // The closing text has one fixed value, so its height is measured once at the fixed text
    // width.
    m_lastTipDescriptionLabel->setFixedHeight(m_lastTipDescriptionLabel->heightForWidth(kTextWidth));
    const int infoHeight = m_infoContainerView->sizeHint().height();
    // The content area takes the largest of three layouts: picture over the tallest description,
    // icon over the welcome, or icon over the closing page. This keeps the navigation row from
    // moving when pages change.
    content->setFixedHeight(std::max({m_tipsContainerView->sizeHint().height() + tallest,
                                      infoHeight + m_firstTipContent->sizeHint().height(),
                                      infoHeight + m_lastTipContent->sizeHint().height()}));

    // Without an endpoint the form cannot work: it says so and takes no input.
    const bool canSubscribe = KTSubscriptionClient::shared().isAvailable();
    // The enabled state set here is the same one subscribe() checks, so Return in the field cannot
    // send anything when no endpoint is available.
    m_emailTextField->setEnabled(canSubscribe);
    m_subscribeButton->setButtonEnabled(canSubscribe);
    m_subscriptionNote->setVisible(!canSubscribe);

    column->addSpacing(16);
    auto *navigation = new QHBoxLayout;
    navigation->setSpacing(0);
    // Builds a 220-pixel-wide neighbour slot and moves the title label into it. The previous slot
    // puts the button left of a left-aligned title; the next slot puts a right-aligned title left
    // of the button. Equal widths keep the dots centred.
    const auto neighbour = [this](KTAbstractButton *button, QLabel *title, bool previous) {
        auto *container = new QWidget(this);
        container->setFixedWidth(220);
        auto *row = new QHBoxLayout(container);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        title->setParent(container);
        title->setAlignment((previous ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
        if (previous) {
            row->addWidget(button);
            row->addWidget(title, 1);
        } else {
            row->addWidget(title, 1);
            row->addWidget(button);
        }
        return container;
    };
    m_prevButton = iconButton(QStringLiteral("chevron_left"), this);
    m_nextButton = iconButton(QStringLiteral("chevron_right"), this);
    m_prevButton->setToolTip(tr("Previous Tip"));
    m_nextButton->setToolTip(tr("Next Tip"));
    m_previousTipTitleLabel = label(ktBodyFont(), KTPalette::kSecondaryText, this);
    m_nextTipTitleLabel = label(ktBodyFont(), KTPalette::kSecondaryText, this);
    m_previousTipContainer = neighbour(m_prevButton, m_previousTipTitleLabel, true);
    m_nextTipContainer = neighbour(m_nextButton, m_nextTipTitleLabel, false);
    connect(m_prevButton, &KTControl::clicked, this, &KTTipsWindow::prevTip);
    connect(m_nextButton, &KTControl::clicked, this, &KTTipsWindow::nextTip);
    // Hidden neighbours keep their room, so the dots stay in the middle.
    for (QWidget *container : {m_previousTipContainer.data(), m_nextTipContainer.data()}) {
        QSizePolicy policy = container->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        container->setSizePolicy(policy);
    }
    navigation->addWidget(m_previousTipContainer);
    navigation->addStretch(1);
    m_pageControl = new KTPageControl(this);
    m_pageControl->setCursor(Qt::PointingHandCursor);
    // A click on the dots selects a page in the page control. The window then reads that index
    // back and shows the page.
    connect(m_pageControl, &KTPageControl::clicked, this, &KTTipsWindow::selctedIndexChanged);
    navigation->addWidget(m_pageControl, 0, Qt::AlignVCenter);
    navigation->addStretch(1);
    navigation->addWidget(m_nextTipContainer);
    column->addLayout(navigation);

    column->addSpacing(12);
    m_showAtStartupCheckbox = new QCheckBox(tr("Show tips at startup"), this);
    m_showAtStartupCheckbox->setFont(ktSmallFont());
    QPalette boxPalette = m_showAtStartupCheckbox->palette();
    boxPalette.setColor(QPalette::WindowText, KTPalette::kSecondaryText);
    m_showAtStartupCheckbox->setPalette(boxPalette);
    // clicked fires only on user clicks, not on programmatic setChecked, so only the user's choice
    // is stored.
    connect(m_showAtStartupCheckbox, &QCheckBox::clicked, this, &KTTipsWindow::showAtStartup);
    column->addWidget(m_showAtStartupCheckbox, 0, Qt::AlignLeft);

    // The width is fixed, and the height comes from the finished layout's size hint, which
    // includes the fixed content height set above.
    setFixedSize(kWindowWidth, sizeHint().height());
}

void KTTipsWindow::setSelectedIndex(int index)
{
    // The check runs before wrapping. Asking again for the page already shown does nothing, but an
    // index past either end is wrapped and then shown.
    if (index == m_selectedIndex)
        return;
    const int count = numberOfPages();
    // Wraps around at both ends. With eleven pages, nextTip() on index 10 asks for 11 and gets 0,
    // and prevTip() on 0 asks for -1 and gets 10.
    if (index >= count)
        index = 0;
    else if (index < 0)
        index = count - 1;

    const Tip &tip = tips()[index];
    m_pageControl->setSelectedIndex(index);
    m_tipTitleLabel->setText(tip.title);
    // A neighbour title is only set when that neighbour exists. Otherwise its container is hidden
    // below, and any old text in it stays unseen.
    if (index > 0)
        m_previousTipTitleLabel->setText(tips()[index - 1].title);
    if (index < count - 1)
        m_nextTipTitleLabel->setText(tips()[index + 1].title);
    // Title-only pages leave the picture and the text as they were. Their containers are hidden
    // below instead.
    if (!tip.image.isEmpty())
        m_tipImageView->setImageName(tip.image, KTPictureView::Transition::CrossFade);
    if (!tip.desc.isEmpty())
        m_tipDescriptionLabel->setText(attributedDescriptionWithText(tip.desc));

    m_selectedIndex = index;
    const bool first = index == 0;
    const bool last = index == count - 1;
    m_tipsContainerView->setVisible(!tip.image.isEmpty());
    m_tipDescriptionLabel->setVisible(!tip.desc.isEmpty());
    m_previousTipContainer->setVisible(!first);
    m_nextTipContainer->setVisible(!last);
    // The icon block shows on the first and the last page, over the welcome or the closing
    // content.
    m_infoContainerView->setVisible(first || last);
    m_firstTipContent->setVisible(first);
    m_lastTipContent->setVisible(last);
}

void KTTipsWindow::nextTip()
{
    // Relies on setSelectedIndex() to wrap past the last page.
    setSelectedIndex(m_selectedIndex + 1);
}

void KTTipsWindow::prevTip()
{
    setSelectedIndex(m_selectedIndex - 1);
}

void KTTipsWindow::selctedIndexChanged()
{
    setSelectedIndex(m_pageControl->selectedIndex());
}

void KTTipsWindow::showAtStartup()
{
    setWantsShowAtStartup(m_showAtStartupCheckbox->isChecked());
}

void KTTipsWindow::subscribe()
{
    // A hidden button means a subscription already succeeded, and a disabled one means none is
    // possible or one is running. In both cases Return in the field does nothing.
    if (!m_subscribeButton->isButtonEnabled() || m_subscribeButton->isHidden())
        return;
    const QString address = m_emailTextField->text().trimmed();
    // The address is trimmed first, so an address of only spaces counts as empty and brings up the
    // first alert.
    if (address.isEmpty()) {
        KTAlertPresenter::shared().runModal(
            KTAlert{tr("Error"), tr("E-mail Address field cannot be empty"), {tr("OK")}});
        return;
    }
    if (!ServiceUtils::validateEmail(address)) {
        KTAlertPresenter::shared().runModal(KTAlert{tr("Incorrect E-mail format"), QString(), {tr("OK")}});
        return;
    }
    // The field and the button stay disabled until subscriptionDidEnd(). This keeps a second
    // request from starting while one runs.
    m_emailTextField->setEnabled(false);
    m_subscribeButton->setButtonEnabled(false);
    m_progressIndicator->startAnimation();
    // The callback holds only a guarded pointer. If the window has been destroyed before the
    // answer comes, the answer is dropped.
    ServiceUtils::subscribeUserWithEmail(address, true,
                                         [window = QPointer<KTTipsWindow>(this)](bool succeeded) {
                                             if (window)
                                                 window->subscriptionDidEnd(succeeded);
                                         });
}

void KTTipsWindow::subscriptionDidEnd(bool succeeded)
{
    m_progressIndicator->stopAnimation();
    if (succeeded) {
        // On success the thanks text goes into the field, which stays disabled. The button is
        // hidden, which also blocks further calls to subscribe().
        m_emailTextField->setText(tr("Thank you!"));
        m_subscribeButton->hide();
        return;
    }
    KTAlertPresenter::shared().runModal(KTAlert{
        tr("Error"), tr("Could not subscribe you. Please check your internet connection."), {tr("OK")}});
    // After a failure the form is enabled again, so the user can retry with the same address.
    m_subscribeButton->setButtonEnabled(true);
    m_emailTextField->setEnabled(true);
}

void KTTipsWindow::openHelp()
{
    KTHelpPage::open();
}

QString KTTipsWindow::attributedDescriptionWithText(const QString &text)
{
    // Escaping comes first, so characters in the text cannot form markup. Each newline then
    // becomes a line break, and the blank line between a tip's two parts becomes two breaks.
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<div style=\"color:#ffffff; font-size:%1px; font-weight:300; line-height:%2px; "
                          "text-align:left\">%3</div>")
        .arg(kDescriptionFontSize)
        .arg(kDescriptionLineHeight)
        .arg(html);
}

QString KTTipsWindow::lastTipDescription()
{
    // With no help URL, the words help page go in as plain text instead of a link.
    const QUrl help = KTHelpPage::url();
    const QString page = tr("help page");
    const QString link =
        help.isEmpty()
            ? page
            : QStringLiteral("<a href=\"%1\" style=\"color:#ffffff; text-decoration:underline\">%2</a>")
                  .arg(help.toString(QUrl::FullyEncoded), page.toHtmlEscaped());
    // Every translation must keep the @HELP@ marker. The escaping in
    // attributedDescriptionWithText() leaves it untouched, and the link markup is put in its place
    // only afterwards, so the markup itself is not escaped.
    QString html = attributedDescriptionWithText(
        tr("You are ready to start your first session. The keys of the review, the modes and where "
           "things live are on the @HELP@, also under Help > Getting Started (F1)."));
    return html.replace(QStringLiteral("@HELP@"), link);
}

void KTTipsWindow::keyPressEvent(QKeyEvent *event)
{
    // The arrows turn the pages unless the e-mail field is being edited.
    const bool editing = m_emailTextField && m_emailTextField->hasFocus();
    // Only bare arrow keys turn pages. A modified arrow, or any arrow while the e-mail field has
    // focus, goes to the overlay's own key handling.
    if (!editing && event->modifiers() == Qt::NoModifier) {
        if (event->key() == Qt::Key_Left) {
            prevTip();
            return;
        }
        if (event->key() == Qt::Key_Right) {
            nextTip();
            return;
        }
    }
    KTOverlayWindow::keyPressEvent(event);
}
