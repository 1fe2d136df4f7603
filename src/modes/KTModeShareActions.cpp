/*
 * Builds the share menu for a review mode's selection and runs copying or moving the mode's images
 * into a folder the user picks. The mode is held through a guarding pointer, and each deferred
 * callback (menu producers, panel completion, transfer report) checks it again, so nothing runs
 * against a deleted mode. The folder panel is a replaceable function kept in one static slot
 * shared by every instance; the default opens a window-modal directory dialog. A transfer counts
 * the images when the panel opens but reads the list again when it closes, hands it to the image
 * storage, and reports the result over the mode's view.
 */
#include "KTModeShareActions.h"

#include "KTBaseUIModeController.h"
#include "KTImageMO.h"
#include "KTImageStorage.h"
#include "KTMenuPresenter.h"
#include "KTResolveGroupViewController.h"
#include "KTShareMenu.h"
#include "KTTransferResult.h"

#include <QFileDialog>
#include <QMenu>

namespace {

/// What a transfer takes: the mode's list, or the catalogue's when the mode is hidden and its list
/// waits for its next showing (Move Picks chosen from another mode).
QList<KTImageMO *> imagesToTransfer(const KTBaseUIModeController &mode)
{
    KTImageStorage *storage = mode.imageStorage();
    // A mode marked for reload still holds its stale list, so the catalogue's list under the
    // mode's filter ID is read instead.
    if (mode.isNeedReload() && storage)
        return storage->imagesFilteredByFilterWithID(mode.imagesFilterID());
    return mode.images();
}

KTModeShareActions::FolderPanel &folderPanelStorage()
{
    // One panel for the whole program: setFolderPanel replaces it for every mode at once.
    static KTModeShareActions::FolderPanel s_panel;
    return s_panel;
}

/// The folder panel as a sheet on `window`: folders only, one of them, new folders allowed.
void runFolderPanel(QWidget *window, qsizetype count, bool moving,
                    std::function<void(const QString &)> completion)
{
    // %n is replaced by `count`, so 3 gives "Copy 3 Images to Folder"; singular and plural forms
    // come from the translation.
    const QString title = moving ? KTModeShareActions::tr("Move %n Images to Folder", "", int(count))
                                 : KTModeShareActions::tr("Copy %n Images to Folder", "", int(count));
    auto *dialog = new QFileDialog(window, title);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept,
                         moving ? KTModeShareActions::tr("Move") : KTModeShareActions::tr("Copy"));
    // The dialog frees itself once closed, so nothing else has to own it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(
        dialog, &QFileDialog::finished, dialog, [dialog, completion = std::move(completion)](int result) {
            // A cancelled dialog yields an empty string, which the transfer completion treats as
            // nothing to do.
            completion(result == QDialog::Accepted ? dialog->selectedFiles().value(0) : QString());
        });
    dialog->open();
}

QList<KTImageMO *> selectedImagesOf(KTBaseUIModeController *mode)
{
    QList<KTImageMO *> images;
    if (mode)
        mode->enumerateSelectedImagesUsingBlock(
            [&](KTImageMO *image, bool, bool &) { images.append(image); });
    return images;
}

} // namespace

KTModeShareActions::KTModeShareActions(KTBaseUIModeController &mode) : QObject(&mode), m_mode(&mode) {}

void KTModeShareActions::setFolderPanel(FolderPanel panel)
{
    folderPanelStorage() = std::move(panel);
}

QStringList KTModeShareActions::selectedImagesPaths(KTPairedPaths paired) const
{
    return KTSharedPaths::ofImages(selectedImagesOf(m_mode), paired);
}

std::unique_ptr<QMenu> KTModeShareActions::shareMenu() const
{
    auto menu = std::make_unique<QMenu>(QString());
    // The lambda holds its own copy of the guarded pointer, so each menu item asks for the
    // selection anew and gets an empty list once the mode is gone.
    const auto selected = [mode = m_mode] { return selectedImagesOf(mode); };
    KTShareMenu::addItems(menu.get(),
                          {KTSharedPaths::producer(selected, KTPairedPaths::Include),
                           KTSharedPaths::producer(selected, KTPairedPaths::Exclude)},
                          KTShareMenu::PhotoManagers::Offered);
    return menu;
}

void KTModeShareActions::popUpShareMenu(QWidget *anchor) const
{
    std::unique_ptr<QMenu> menu = shareMenu();
    QPoint location;
    // With neither an anchor nor a view the menu opens at the global origin.
    if (anchor)
        location = anchor->mapToGlobal(QPoint(0, 0));
    else if (m_mode && m_mode->view())
        location = m_mode->view()->mapToGlobal(QPoint(0, 0));
    const QList<QAction *> items = menu->actions();
    KTMenuPresenter::popUp(menu.get(), location, items.isEmpty() ? nullptr : items.last());
}

void KTModeShareActions::transferImagesToFolder(Transfer transfer)
{
    if (!m_mode)
        return;
    // An empty stored function means none was installed, so the default dialog is used.
    const FolderPanel &panel = folderPanelStorage() ? folderPanelStorage() : FolderPanel(&runFolderPanel);
    QWidget *window = m_mode->view() ? m_mode->view()->window() : nullptr;
    const bool moving = transfer == Transfer::Move;
    // The count in the panel's title is taken now; the list actually transferred is read again in
    // the completion.
    panel(window, imagesToTransfer(*m_mode).size(), moving, [mode = m_mode, moving](const QString &folder) {
        KTImageStorage *storage = mode ? mode->imageStorage() : nullptr;
        if (!storage || folder.isEmpty())
            return;
        // The mode's list as it is now: records deleted while the panel was open are gone from it.
        const QList<KTImageMO *> list = imagesToTransfer(*mode);
        const auto report = [mode](const KTImageMover::Report &report) {
            if (mode)
                reportTransfer(mode->view(), report);
        };
        if (moving)
            storage->moveImages(list, folder, report);
        else
            storage->copyImages(list, folder, report);
    });
}

void KTModeShareActions::reportTransfer(QWidget *view, const KTImageMover::Report &report)
{
    if (!KTTransferResult::isPlain(report)) {
        KTTransferResult::resultAlert(report).run();
        return;
    }
    // A plain report that transferred nothing shows no message.
    if (report.transferred == 0 || !view)
        return;
    // The message is held for 2.5 seconds before it fades.
    KTResolveGroupViewController::showMessageInView(view, KTTransferResult::title(report),
                                                    KTTransferResult::detail(report), 2.5);
}
