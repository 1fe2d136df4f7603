#pragma once

#include "KTImageListViewDataSource.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class KTAbstractButton;
class KTGridScrollView;
class KTImageBrowserView;
class KTImageListView;
class KTImageMO;
class KTImageNavigationView;
class KTModeChrome;
class KTModeSelection;
class KTModeToolbar;
class KTMultipleLabelsView;
class KTOperationQueue;
class KTResizablePopUpButton;
class KTSimpleBackgroundView;
class KTSingeImageInfoBar;

/// The screen of a list mode (the picks, the remaining images, the rejects): builds its widgets,
/// holds them, places the viewer and shows the parts of each sub-mode. Above the content an
/// information bar (the active image, and the totals of the list at its right end); the content
/// is the zoomable thumbnail grid ("List") or the viewer over its information strip ("Image");
/// under the toolbar the thumbnail strip. The toolbar holds the sub-mode switch, the sort pop-up
/// and order, the thumbnail zoom or the viewer's controls, and rating, pick, share and export;
/// a mode adds its own buttons to the toolbar's right side.
///
/// The screen registers its shared parts in the mode's chrome; its grid and strip show the mode's
/// list and one selection (they read them there, and nothing is copied); it reports its controls
/// through signals (with the control as sender) and decides nothing.
///
/// Threading: main thread only. The widgets belong to the chrome's root view, which the mode
/// deletes; the screen holds them weakly.
class KTImageModeScreen : public QObject, public KTImageListViewDataSource
{
    Q_OBJECT
public:
    /// Builds the screen into `chrome`, its root view named `name`; the grid and the strip show
    /// the images of `selection` and the selection in them.
    KTImageModeScreen(const QString &name, KTModeChrome &chrome, const KTModeSelection &selection,
                      QObject *parent = nullptr);
    ~KTImageModeScreen() override;

    /// Hands the thumbnail queue to the grid and the strip.
    void setLoadingThumbnailsQueue(KTOperationQueue *queue);

    // ---- Sub-modes ----

    /// Shows the parts of `mode` ("List" or "Image") and hides the others, and gives the keys to
    /// the grid or to the viewer.
    void showSubMode(const QString &mode);
    /// The list that takes the keys in `mode`: the grid in "List", the strip in "Image"; null
    /// elsewhere.
    KTImageListView *listOf(const QString &mode) const;
    /// The grid and the strip list the mode's images anew.
    void reloadLists();

    // ---- States of the parts ----

    /// The controls show the state: the sub-mode button of `mode` pushed, the sort pop-up on
    /// `sortTag`, the order toggle pushed for `descending`, and in "Image" the zoom lock
    /// (`zoomLock`).
    void showControlsOf(const QString &mode, int sortTag, bool descending, bool zoomLock);
    /// The sub-mode buttons, the sort controls and the thumbnail zoom.
    void setListControlsEnabled(bool enabled);
    /// The information strip and both bars describe `image` (the strip refreshes even for the
    /// record it shows).
    void showActiveImage(KTImageMO *image);
    /// "Total: <n> images - <size>" for `count` images of `bytes` together; nothing for none.
    void showTotals(qsizetype count, qint64 bytes);

    // ---- The parts ----

    KTImageBrowserView *imageBrowserView() const;
    KTGridScrollView *imageBrowserScrollView() const;
    KTImageNavigationView *navigationStrip() const;
    KTSimpleBackgroundView *backgroundView() const;
    KTAbstractButton *imagesModeButton() const;
    KTAbstractButton *switchSortOrderButton() const;
    KTResizablePopUpButton *switchSortKeyButton() const;
    KTAbstractButton *zoomLockButton() const;
    KTAbstractButton *exportButton() const;
    KTModeToolbar *toolBar() const;
    /// The info bars of "List" and of "Image".
    KTSingeImageInfoBar *allImagesInfoBar() const;
    KTSingeImageInfoBar *singleImageInfoBar() const;
    /// The totals of the list at the right end of the info bar; empty while the list is.
    KTMultipleLabelsView *totalsInfo() const;

    // ---- KTImageListViewDataSource (the grid and the strip) ----

    qsizetype numberOfImages(KTImageListView *view) override;
    KTImageMO *imageMOAtIndex(qsizetype index, KTImageListView *view) override;

signals:
    /// A sub-mode button: the grid's or the image's (the chrome's image mode button).
    void subModeClicked(QObject *sender);
    void sortKeyChosen(QObject *sender);
    void sortOrderClicked(QObject *sender);
    void thumbnailZoomChanged(QObject *sender);
    void viewerZoomChosen(QObject *sender);
    void zoomLockClicked(QObject *sender);
    void previousImageClicked(QObject *sender);
    void nextImageClicked(QObject *sender);
    void navigationBarClicked(QObject *sender);
    void flagClicked(QObject *sender);
    void shareClicked(QObject *sender);
    void exportClicked(QObject *sender);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build(const QString &name);
    void buildToolBar(QWidget *root);
    void placeViewer();

    KTModeChrome &m_chrome;
    const KTModeSelection &m_selection;
    QPointer<KTImageBrowserView> m_imageBrowserView;
    QPointer<KTGridScrollView> m_imageBrowserScrollView;
    QPointer<KTImageNavigationView> m_navigationStrip;
    QPointer<KTSimpleBackgroundView> m_backgroundView;
    QPointer<KTAbstractButton> m_imagesModeButton;
    QPointer<KTAbstractButton> m_switchSortOrderButton;
    QPointer<KTResizablePopUpButton> m_switchSortKeyButton;
    QPointer<KTAbstractButton> m_zoomLockButton;
    QPointer<KTAbstractButton> m_selectPreviousButton;
    QPointer<KTAbstractButton> m_selectNextButton;
    QPointer<KTAbstractButton> m_exportButton;
    QPointer<KTModeToolbar> m_toolBar;
    QPointer<KTSingeImageInfoBar> m_allImagesInfoBar;
    QPointer<KTSingeImageInfoBar> m_singleImageInfoBar;
    QPointer<KTMultipleLabelsView> m_totalsInfo;
};
