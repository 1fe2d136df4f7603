// The shell's small windows: the quick tips, about, the rate prompt, the export popover, the
// move-to-trash tips for each kind of catalogue, the progress sheet, the settings windows, the
// accuracy and time-range popovers, preferences and the missing-images sheet.

#include "KTScreenMainWindow.h"
#include "KTScreenRegistry.h"

#include "KTAboutWindow.h"
#include "KTAccuracyPopoverWindowController.h"
#include "KTAlert.h"
#include "KTBrokenImagesWindowController.h"
#include "KTCancelTaskProtocol.h"
#include "KTDuplicatesSearchSettingsController.h"
#include "KTFocusMaskDefaults.h"
#include "KTFocusMaskSettingsController.h"
#include "KTPreferencesWindowController.h"
#include "KTMainWindowController.h"
#include "KTProgressWindowController.h"
#include "KTReadingClock.h"
#include "KTSheetWindow.h"
#include "KTTasksNotifier.h"
#include "KTTimeRangePopoverWindowController.h"
#include "KTTimeWeakeningFactorView.h"
#include "KTValueSlider.h"
#include "KTWindow.h"
#include "KTColor.h"
#include "KTDialogPictures.h"
#include "KTExportPopupViewController.h"
#include "KTExternalImagesManager.h"
#include "KTFilesManager.h"
#include "KTImageDocument.h"
#include "KTImageFileCheck.h"
#include "KTFont.h"
#include "KTMoveToTrashTipsViewController.h"
#include "KTNamedImages.h"
#include "KTPopoverView.h"
#include "KTRateWindow.h"
#include "KTShareManager.h"
#include "KTSessionFlow.h"
#include "KTShareSystem.h"
#include "KTSubscriptionClient.h"
#include "KTTipsWindow.h"
#include "KTTransferResult.h"
#include "KTUnfinishedSearch.h"
#include "KTUserDefaults.h"

#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

/// A subscription client that is configured and never sends.
class ConfiguredClient : public KTSubscriptionClient
{
public:
    bool isAvailable() const override { return true; }
    void postSubscription(const QByteArray &, Completion) override {}
};

/// A desktop with the three photo managers, which starts nothing.
class DesktopWithPhotoManagers : public KTShareSystem
{
public:
    void showItemsInFileManager(const QStringList &, std::function<void(bool)> done) override { done(true); }
    bool openFolder(const QString &) override { return true; }
    QList<KTDesktopEntry> imageEditors() override { return {}; }
    std::optional<KTDesktopEntry> applicationForExportTarget(const QString &id) override
    {
        return KTDesktopEntry{id, id, id};
    }
    bool openWithApplication(const KTDesktopEntry &, const QStringList &) override { return true; }
    bool canSendEmail() override { return false; }
    bool sendEmail(const QStringList &) override { return false; }
};

/// A tips window opened for the `opening`-th time (0 the first), turned to `page`.
QImage tipsOnPage(KTScreenContext &context, int page)
{
    KTUserDefaults::standardUserDefaults().removeObjectForKey(kKTTipIndexKey);
    KTTipsWindow window;
    window.setSelectedIndex(page);
    return context.capture(window);
}

/// `content` in a popover frame with its arrow at the top.
QImage inPopover(KTScreenContext &context, QWidget &content, KTPopoverView::ArrowEdge edge)
{
    KTPopoverView popover(&content);
    popover.setArrowEdge(edge);
    if (edge == KTPopoverView::ArrowTop)
        popover.setArrowOffset(20);
    return context.capture(popover);
}

QImage trashTips(KTScreenContext &context, int catalogType)
{
    KTMoveToTrashTipsViewController tips([catalogType] { return catalogType; });
    return inPopover(context, tips, KTPopoverView::ArrowNone);
}

/// Paints `board` in the window grey and gives it a grid with `margins` for its content.
QGridLayout *greyBoard(QWidget &board, const QMargins &margins)
{
    QPalette palette = board.palette();
    palette.setColor(QPalette::Window, KTPalette::kWindow);
    board.setPalette(palette);
    board.setAutoFillBackground(true);
    auto *grid = new QGridLayout(&board);
    grid->setContentsMargins(margins);
    return grid;
}

/// A task sender that can be cancelled, so the sheet offers Cancel.
class CancelableSender : public QObject, public KTCancelTaskProtocol
{
public:
    void cancelCurrentTask() override {}
};

/// A main window stand-in, shown, with `sheet` hanging from its title strip; what both show.
QImage sheetOverMainWindow(KTWindow &window, KTSheetWindow &sheet)
{
    (void)QTest::qWaitForWindowExposed(&window, 2000);
    sheet.beginSheet(&window);
    QImage picture = captureWithWindowsOver(window, {&sheet});
    sheet.endSheet();
    window.hide();
    return picture;
}

void showMainWindow(KTScreenContext &context, KTWindow &window)
{
    dressMainWindow(window, context, QSize(1000, 620));
    window.show();
}

/// Delivers what the bus was given so far.
void deliverTasks()
{
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
}

QList<KTBrokenImage> brokenImages()
{
    const QStringList names{"IMG_4021.CR2", "IMG_4022.CR2", "DSC_0193.NEF", "P1010044.RW2", "_MG_7781.CR2"};
    QList<KTBrokenImage> images;
    for (qsizetype i = 0; i < names.size(); ++i) {
        images.append({names[i], i % 3 == 1 ? QStringLiteral("The file could not be read.")
                                            : QStringLiteral("The file is no longer there.")});
    }
    // A RAW file whose development ran past its budget, shown from its embedded picture.
    images.append({QStringLiteral("DSC_0412.NEF"),
                   KTImageDocument::previewOnlyReason(KTImageFileCheck::Problem::TookTooLongToDecode)});
    // The reasons of images that would decode to nothing, and of a folder that cannot be read;
    // the longer ones wrap.
    images.append(
        {QStringLiteral("IMG_4107.JPG"), KTImageFileCheck::reason(KTImageFileCheck::Problem::DataEndsEarly)});
    images.append({QStringLiteral("Panorama_full.png"),
                   KTImageFileCheck::reason(KTImageFileCheck::Problem::TooLargeToDecode)});
    images.append({QStringLiteral("scan_0007_from_the_old_flatbed_scanner.tif"),
                   KTImageFileCheck::reason(KTImageFileCheck::Problem::DeclaresMoreThanItHolds)});
    images.append({QStringLiteral("Stitched_valley.jpg"),
                   KTImageFileCheck::reason(KTImageFileCheck::Problem::TooManyPixels)});
    images.append({QStringLiteral("Private"), QStringLiteral("Unreadable folder: Permission denied."),
                   KTBrokenImage::Kind::Folder});
    return images;
}

QImage brokenImagesSheet(KTScreenContext &context, bool unfolded)
{
    KTWindow window;
    showMainWindow(context, window);
    KTBrokenImagesWindowController sheet;
    sheet.setBrokenImages(brokenImages());
    if (unfolded)
        sheet.onShowDetails();
    return sheetOverMainWindow(window, sheet);
}

/// The missing-images sheet once the user has had the moment to read it: OK, which Return now
/// presses, is drawn as the default; with `tabs` Tabs the focus is on a button.
QImage brokenImagesSheetOnceRead(KTScreenContext &context, int tabs)
{
    KTReadingClock reading;
    KTWindow window;
    showMainWindow(context, window);
    KTBrokenImagesWindowController sheet;
    sheet.setBrokenImages(brokenImages());
    (void)QTest::qWaitForWindowExposed(&window, 2000);
    sheet.beginSheet(&window);
    sheet.activateWindow();
    (void)QTest::qWaitForWindowActive(&sheet, 2000);
    QApplication::processEvents();
    reading.advance(KTReadingClock::readingTime() + 0.5);
    for (int tab = 0; tab < tabs; ++tab)
        QTest::keyClick(&sheet, Qt::Key_Tab);
    QImage picture = captureWithWindowsOver(window, {&sheet});
    sheet.endSheet();
    window.hide();
    return picture;
}

} // namespace

KT_SCREEN(dialogs_tips_first_page)
{
    return tipsOnPage(context, 0);
}

KT_SCREEN(dialogs_tips_picks_page)
{
    // The page with the longest description.
    return tipsOnPage(context, 8);
}

// "Show tips at startup" turned off: the empty box must still read on the window grey.
KT_SCREEN(dialogs_tips_not_at_startup)
{
    const bool previous = KTTipsWindow::wantsShowAtStartup();
    KTTipsWindow::setWantsShowAtStartup(false);
    QImage picture = tipsOnPage(context, 1);
    KTTipsWindow::setWantsShowAtStartup(previous);
    return picture;
}

KT_SCREEN(dialogs_tips_last_page)
{
    const auto previous = KTSubscriptionClient::install(std::make_shared<ConfiguredClient>());
    QImage picture = tipsOnPage(context, 10);
    KTSubscriptionClient::install(previous);
    return picture;
}

KT_SCREEN(dialogs_tips_last_page_no_newsletter)
{
    const auto previous = KTSubscriptionClient::install(std::make_shared<KTNetworkSubscriptionClient>());
    QImage picture = tipsOnPage(context, 10);
    KTSubscriptionClient::install(previous);
    return picture;
}

// Every picture of the tips, one under the other's title, to look at them side by side.
KT_SCREEN(dialogs_tips_pictures)
{
    KTDialogPictures::registerPictures();
    QWidget sheet;
    QGridLayout *grid = greyBoard(sheet, QMargins(24, 20, 24, 24));
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(6);
    const qreal ratio = context.devicePixelRatio();
    for (int page = 2; page <= 10; ++page) {
        const int slot = page - 2;
        auto *title = new QLabel(KTTipsWindow::tips()[page - 1].title, &sheet);
        title->setFont(ktSmallFont());
        grid->addWidget(title, (slot / 3) * 2, slot % 3);
        auto *picture = new QLabel(&sheet);
        picture->setPixmap(QPixmap::fromImage(
            KTNamedImages::shared().image(KTDialogPictures::tipImageName(page), QSizeF(420, 225), ratio)));
        grid->addWidget(picture, (slot / 3) * 2 + 1, slot % 3);
    }
    return context.capture(sheet);
}

KT_SCREEN(dialogs_about)
{
    KTAboutWindow window;
    return context.capture(window);
}

KT_SCREEN(dialogs_rate)
{
    KTRateWindow window;
    return context.capture(window);
}

// A session on a Lightroom 5 catalogue, on a desktop with the three photo managers.
KT_SCREEN(dialogs_export_popup)
{
    const auto previous = KTShareSystem::install(std::make_shared<DesktopWithPhotoManagers>());
    KTExportPopupViewController popup([] { return 2; });
    popup.setPathsToShareHandler([] { return QStringList{QStringLiteral("/photos/a.jpg")}; });
    popup.reset();
    QImage picture = inPopover(context, popup, KTPopoverView::ArrowTop);
    KTShareSystem::install(previous);
    return picture;
}

KT_SCREEN(dialogs_trash_tips_lightroom)
{
    return trashTips(context, 2);
}

KT_SCREEN(dialogs_trash_tips_iphoto)
{
    return trashTips(context, 3);
}

KT_SCREEN(dialogs_trash_tips_aperture)
{
    return trashTips(context, 4);
}

// "Loading Images" with its steps counted, a third of the way, the estimate renewed.
KT_SCREEN(dialogs_progress_sheet_determinate)
{
    KTWindow window;
    showMainWindow(context, window);
    KTProgressWindowController progress;
    progress.setPresentingWindow(&window);
    double seconds = 0;
    progress.setClock([&] { return seconds; });
    CancelableSender catalogue;
    KTTasksNotifier &bus = KTTasksNotifier::sharedNotifier();
    bus.taskDidStart(kLoadImagesTaskName, &catalogue, KTTaskDidStartInfo::cancelable());
    bus.numberOfTaskStepsDidCalculate(1200, &catalogue);
    deliverTasks();
    // A first renewal by time sets the reference point; 400 steps in the next 120 s leave 4 minutes.
    seconds = 90;
    progress.setProgressValue(400);
    seconds = 210;
    progress.setProgress(1);
    return sheetOverMainWindow(window, *progress.window());
}

// "Moving Images" after Ctrl+Q: the application ends once the move has, and the note says so.
KT_SCREEN(dialogs_progress_sheet_quit_waits_for_a_move)
{
    KTWindow window;
    showMainWindow(context, window);
    KTProgressWindowController progress;
    progress.setPresentingWindow(&window);
    CancelableSender catalogue;
    KTTasksNotifier &bus = KTTasksNotifier::sharedNotifier();
    bus.taskDidStart(kMovingItemsTaskName, &catalogue, KTTaskDidStartInfo::cancelable());
    bus.numberOfTaskStepsDidCalculate(30, &catalogue);
    bus.stepsDidExecute(8, &catalogue);
    deliverTasks();
    progress.setNote(KTMainWindowController::endWaitsForTransfersNote());
    return sheetOverMainWindow(window, *progress.window());
}

// A quit waiting for a trash on a slow drive: a sheet says what the end waits for.
KT_SCREEN(dialogs_progress_sheet_quit_waits_for_a_trash)
{
    KTWindow window;
    showMainWindow(context, window);
    KTProgressWindowController progress;
    progress.setPresentingWindow(&window);
    progress.beginProgressSheetWithTitle(QStringLiteral("Moving photos to the Trash..."));
    progress.setNote(KTMainWindowController::endWaitsForTrashNote());
    return sheetOverMainWindow(window, *progress.window());
}

namespace {

/// The modal window that `run` opens (the desktop's message box), photographed once it is up and
/// then closed; `beforeGrab`, when given, runs just before the photograph.
QImage modalWindow(const std::function<void()> &run, const std::function<void()> &beforeGrab = {})
{
    QImage image;
    std::function<void(int)> grabWhenShown = [&](int triesLeft) {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!box) {
            if (triesLeft > 0)
                QTimer::singleShot(20, [&, triesLeft] { grabWhenShown(triesLeft - 1); });
            return;
        }
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        if (beforeGrab)
            beforeGrab();
        image = box->grab().toImage();
        box->done(0);
    };
    QTimer::singleShot(0, [&] { grabWhenShown(100); });
    run();
    return image;
}

QImage alertWindow(const KTAlert &alert)
{
    return modalWindow([&] { alert.run(); });
}

KTTransferReport weekendCopy()
{
    KTTransferReport report;
    report.operation = KTTransferReport::Operation::Copy;
    report.folder = QStringLiteral("/home/sam/Pictures/Picks from the weekend");
    report.total = 60;
    report.transferred = 55;
    report.alreadyThere = 3;
    report.replaced = 1;
    report.replacedSessionPhotos = 1;
    report.renamed = {{QStringLiteral("IMG_0412.CR2"), QStringLiteral("IMG_0412_1.CR2")}};
    report.cancelled = 1;
    report.failures = {QStringLiteral("IMG_0433.CR2: Permission denied")};
    return report;
}

} // namespace

// The result window of a copy with every count: three already there, one file replaced (a photo of
// the session), one under another name, one left out by Cancel and one that failed.
KT_SCREEN(dialogs_transfer_result_window)
{
    return alertWindow(KTTransferResult::resultAlert(weekendCopy()));
}

// The name-clash question when the file there is a photo of the session: a replace is allowed, and
// the photo replaced leaves the session.
KT_SCREEN(dialogs_name_clash_with_a_photo_of_the_session)
{
    return modalWindow([] {
        KTFilesManager::askAboutExistingFile(QStringLiteral("/home/sam/Pictures/Coast/DSCN0012.jpg"),
                                             KTFilesManager::Landing::Moving,
                                             KTFilesManager::ExistingFile::PhotoOfTheSession);
    });
}

// The same question once the user has had the moment to read it: its first button, which Return
// now answers, is drawn as the default (as it comes up, none is).
KT_SCREEN(dialogs_name_clash_question_once_read)
{
    KTReadingClock reading;
    return modalWindow(
        [] {
            KTFilesManager::askAboutExistingFile(QStringLiteral("/home/sam/Pictures/Coast/DSCN0012.jpg"),
                                                 KTFilesManager::Landing::Moving,
                                                 KTFilesManager::ExistingFile::PhotoOfTheSession);
        },
        [&reading] {
            reading.advance(KTReadingClock::readingTime() + 0.5);
            QApplication::processEvents();
        });
}

namespace {

/// The rejects question once the user has had the moment to read it, after `tabs` Tabs.
QImage rejectsQuestionOnceRead(int tabs)
{
    KTReadingClock reading;
    return modalWindow([] { KTMainWindowController::rejectsQuestion(3).run(); },
                       [&reading, tabs] {
                           reading.advance(KTReadingClock::readingTime() + 0.5);
                           QApplication::processEvents();
                           for (int tab = 0; tab < tabs; ++tab)
                               QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Tab);
                           QApplication::processEvents();
                       });
}

} // namespace

// The rejects question before a new session as it comes up (no button looks the default yet), once
// read (Trash & Proceed, which Return now presses, drawn as the default), and once read with the
// focus moved by Tab to Don't Trash (ringed; Return would press it, so it takes the default look).
KT_SCREEN(dialogs_rejects_question)
{
    return alertWindow(KTMainWindowController::rejectsQuestion(3));
}

KT_SCREEN(dialogs_rejects_question_once_read)
{
    return rejectsQuestionOnceRead(0);
}

KT_SCREEN(dialogs_rejects_question_focus_on_dont_trash)
{
    return rejectsQuestionOnceRead(2);
}

// The name-clash question when the file there is itself a photo of the move: no Replace.
KT_SCREEN(dialogs_name_clash_with_a_photo_of_the_move)
{
    return modalWindow([] {
        KTFilesManager::askAboutExistingFile(QStringLiteral("/home/sam/Pictures/Dup/DSCN0012.jpg"),
                                             KTFilesManager::Landing::Moving,
                                             KTFilesManager::ExistingFile::PhotoOfTheJob);
    });
}

// The next start after a similarity search with new settings was cut short: the settings of the
// groups shown are in force again.
KT_SCREEN(dialogs_similarity_search_cut_short_at_the_next_start)
{
    return alertWindow(KTUnfinishedSearch::alert(true, QStringLiteral("accuracy Normal, no time limit")));
}

// The next start's word on a new session a kill cut short before its import: over the session it
// was to replace, and over the nothing its clearing left.
KT_SCREEN(dialogs_new_session_cut_short_at_the_next_start)
{
    return alertWindow(
        KTSessionFlow::importAgainQuestion({QStringLiteral("/home/sam/Pictures/2026-06-01 Coast")}, {},
                                           KTSessionFlow::UnderTheQuestion::TheSessionBefore));
}

KT_SCREEN(dialogs_new_session_cut_short_over_an_emptied_session)
{
    return alertWindow(
        KTSessionFlow::importAgainQuestion({QStringLiteral("/home/sam/Pictures/2026-06-01 Coast")}, {},
                                           KTSessionFlow::UnderTheQuestion::NoPhotos));
}

// The next start's word on a move that a crash cut short.
KT_SCREEN(dialogs_transfer_cut_short_at_the_next_start)
{
    KTTransferReport report;
    report.operation = KTTransferReport::Operation::Move;
    report.folder = QStringLiteral("/media/sam/Archive/2026-06 Selects");
    report.total = 30;
    report.transferred = 8;
    report.cutShort = true;
    return alertWindow(KTTransferResult::nextStartAlert(report));
}

// The search inside the load, before it counts its steps: stripes and Cancel, no estimate.
KT_SCREEN(dialogs_progress_sheet_indeterminate)
{
    KTWindow window;
    showMainWindow(context, window);
    KTProgressWindowController progress;
    progress.setPresentingWindow(&window);
    CancelableSender catalogue;
    KTTasksNotifier &bus = KTTasksNotifier::sharedNotifier();
    bus.taskDidStart(kLoadImagesTaskName, &catalogue, KTTaskDidStartInfo::cancelable());
    bus.taskDidStart(kSearchDuplicatesTaskName, &catalogue, KTTaskDidStartInfo::cancelable());
    deliverTasks();
    return sheetOverMainWindow(window, *progress.window());
}

KT_SCREEN(dialogs_search_settings)
{
    KTDuplicatesSearchSettingsController settings;
    settings.loadSettingsFromPath(presetPathForIndex(2));
    settings.timeWeakeningFactorView()->setWeakeningFactorPoints(
        KTDuplicatesSearchSettingsController::defaultWeakeningFactorPoints());
    return context.capture(settings);
}

// A matching level under the minimum: the line under the sliders says it will not be applied.
KT_SCREEN(dialogs_search_settings_levels_refused)
{
    KTDuplicatesSearchSettingsController settings;
    settings.loadSettingsFromPath(presetPathForIndex(2));
    settings.timeWeakeningFactorView()->setWeakeningFactorPoints(
        KTDuplicatesSearchSettingsController::defaultWeakeningFactorPoints());
    settings.matchingLevelSlider()->setDoubleValue(39.5);
    settings.adjustSize();
    return context.capture(settings);
}

KT_SCREEN(dialogs_curve_editor)
{
    QWidget board;
    QGridLayout *grid = greyBoard(board, QMargins(20, 20, 20, 20));
    auto *editor = new KTTimeWeakeningFactorView(&board);
    editor->setFixedSize(360, 160);
    editor->setWeakeningFactorPoints({{0.04, 0.5}, {0.16, 0.68}, {0.42, 0.85}, {0.9, 0.95}});
    grid->addWidget(editor);
    return context.capture(board);
}

KT_SCREEN(dialogs_accuracy_popover)
{
    KTAccuracyPopoverWindowController popover;
    popover.setAccuracyLevel(4);
    popover.buttonForLevel(4)->setPushed(true);
    return inPopover(context, popover, KTPopoverView::ArrowTop);
}

KT_SCREEN(dialogs_time_range_popover)
{
    KTTimeRangePopoverWindowController popover;
    popover.setTimeRange(60);
    popover.setDescriptionString(
        QStringLiteral("Shots taken further apart than this are never grouped as similar."));
    return inPopover(context, popover, KTPopoverView::ArrowTop);
}

KT_SCREEN(dialogs_focus_mask_settings)
{
    QTemporaryDir dir;
    KTUserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    KTFocusMaskDefaults::registerDefaults(defaults);
    KTFocusMaskSettingsController settings(defaults);
    return context.capture(settings);
}

KT_SCREEN(dialogs_preferences)
{
    QTemporaryDir dir;
    KTUserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    defaults.setBool(true, kLightroomSyncOptionPicksKey);
    defaults.setBool(false, kLightroomSyncOptionRejectsKey);
    KTPreferencesWindowController preferences(nullptr, defaults);
    return context.capture(*preferences.window());
}

KT_SCREEN(dialogs_missing_images_folded)
{
    return brokenImagesSheet(context, false);
}

KT_SCREEN(dialogs_missing_images_unfolded)
{
    return brokenImagesSheet(context, true);
}

// Once read, OK is the default button: Return presses it.
KT_SCREEN(dialogs_missing_images_once_read)
{
    return brokenImagesSheetOnceRead(context, 0);
}

// Once read, Tab moves the focus to Show Details: it is ringed, OK stays the default.
KT_SCREEN(dialogs_missing_images_focus_on_details)
{
    return brokenImagesSheetOnceRead(context, 1);
}
