#include "KTAbstractButton.h"
#include "KTAlert.h"
#include "KTBadgeButton.h"
#include "KTDuplicatesImagesModeController.h"
#include "KTGroupModeTest.h"
#include "KTImageBrowserView.h"
#include "KTImageCollectionViewCell.h"
#include "KTImageGroupView.h"
#include "KTImageMO.h"
#include "KTImageModeController.h"
#include "KTImageStorage.h"
#include "KTImageView.h"
#include "KTModeActions.h"
#include "KTModesTestSession.h"
#include "KTOnOffButton.h"
#include "KTRedjectedImagesModeController.h"
#include "KTSelectedImagesModeController.h"
#include "KTSimpleImageModeController.h"
#include "KTTestSupport.h"
#include "KTTimelineImagesModeController.h"
#include "KTUndoManager.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

/// Three images of one list or group as a test acts on them: `a` active and selected, `b`
/// selected, `c` not selected.
struct Three
{
    KTImageMO *a = nullptr;
    KTImageMO *b = nullptr;
    KTImageMO *c = nullptr;
};

QString stateOf(const KTImageMO *image)
{
    const QString flags = QString(image->picked().value_or(false) ? QStringLiteral("P") : QString()) +
                          (image->rejected().value_or(false) ? QStringLiteral("R") : QString());
    return flags.isEmpty() ? QStringLiteral("-") : flags;
}

QString stateOf(const Three &three)
{
    return QStringLiteral("a:%1 b:%2 c:%3").arg(stateOf(three.a), stateOf(three.b), stateOf(three.c));
}

/// Sets each image's decisions as `state` writes them ("a:- b:P c:R").
void setState(const Three &three, const QString &state, KTImageStorage &storage)
{
    const QStringList parts = state.split(QLatin1Char(' '));
    const KTImageMO *images[] = {three.a, three.b, three.c};
    for (int i = 0; i < 3; ++i) {
        const QString flags = parts.at(i).mid(2);
        auto *image = const_cast<KTImageMO *>(images[i]);
        image->setPicked(flags.contains(QLatin1Char('P')));
        image->setRejected(flags.contains(QLatin1Char('R')));
    }
    storage.processPendingChanges();
    storage.cleanUndoStack();
}

KTImageCollectionViewCell *cellOf(KTImageListView *list, const KTImageMO *image)
{
    return list->visibleCells().value(image->path());
}

/// The viewer's context menu item that rejects every photo in the folder of the photo shown.
void rejectAllAtSameLocation(KTImageView *viewer)
{
    // The menu belongs to the photo: the right click is on it once the view has placed it.
    ASSERT_TRUE(waitUntil([&] { return !viewer->selectionRect().isEmpty(); }));
    std::unique_ptr<QMenu> menu(viewer->menuForEvent(viewer->rect().center()));
    ASSERT_NE(menu, nullptr);
    for (QAction *action : menu->actions()) {
        if (action->text() == QStringLiteral("Reject All Photos at Same Location")) {
            action->trigger();
            return;
        }
    }
    ADD_FAILURE() << "no item to reject the photos at the same location";
}

/// One way to a decision and what it leaves: the images' states and the name of its undo step.
struct Row
{
    const char *entry;
    std::function<void(KTBaseUIModeController &mode, const Three &three, KTModeWindow &window)> act;
    QString expected;
    QString undoName;
};

/// Every row from `before` over `three` in `mode`: the decision leaves `expected`, names its
/// undo step, and one undo brings `before` back.
void checkRows(KTModesTestSession &session, KTBaseUIModeController &mode, KTModeWindow &window,
               const Three &three, const std::function<void()> &select, const QString &before,
               const std::vector<Row> &rows)
{
    for (const Row &row : rows) {
        SCOPED_TRACE(row.entry);
        setState(three, before, session.storage());
        select();
        auto alerts = KTScriptedAlertPresenter::install();
        alerts->answer(KTAlert::kDefaultReturn);
        row.act(mode, three, window);
        EXPECT_EQ(stateOf(three).toStdString(), row.expected.toStdString());
        KTUndoManager *undo = session.storage().undoManager();
        EXPECT_EQ(undo->undoActionName().toStdString(), row.undoName.toStdString());
        drainMainQueue();
        undo->undo();
        EXPECT_EQ(stateOf(three).toStdString(), before.toStdString()) << "after the undo";
    }
}

const std::vector<Row> &keyAndToolbarRows()
{
    static const std::vector<Row> rows{
        // A key and its menu item are one action.
        {"Ctrl+P",
         [](KTBaseUIModeController &mode, const Three &, KTModeWindow &) {
             mode.actions().action(KTModeCommand::Pick)->trigger();
         },
         QStringLiteral("a:P b:P c:-"), QStringLiteral("Pick")},
        {"the toolbar's pick button",
         [](KTBaseUIModeController &mode, const Three &, KTModeWindow &) {
             mode.flagImagesButton()->click();
         },
         QStringLiteral("a:P b:P c:-"), QStringLiteral("Pick")},
        {"Ctrl+R",
         [](KTBaseUIModeController &mode, const Three &, KTModeWindow &) {
             mode.actions().action(KTModeCommand::Reject)->trigger();
         },
         QStringLiteral("a:R b:PR c:-"), QStringLiteral("Reject")},
    };
    return rows;
}

class KTDecisionPathsTest : public KTGroupModeTest<KTTimelineImagesModeController>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(session.load(KTBurstModesSession::defaultPhotos()));
        showMode();
    }
    /// Group `index`'s first three images, `a` active and with `b` selected, in `subMode`.
    Three threeOfGroup(const QString &subMode)
    {
        for (qsizetype index = 0; index < mode->numberOfGroupsInList(); ++index) {
            const QList<KTImageMO *> images = mode->imagesForGroup(index);
            if (images.size() < 3)
                continue;
            show(index, subMode);
            return {images.at(0), images.at(1), images.at(2)};
        }
        ADD_FAILURE() << "no group of three";
        return {};
    }
};

} // namespace

// Every way to a decision in the timeline acts by the same rules: a key, its menu item and the
// toolbar's button on the selection; a thumbnail's button on the selection when the thumbnail is
// selected, else on its own image; the viewer's buttons and the context menu on the image shown;
// in "Compare" the active image alone. A toggle is decided by the image that leads it (the active
// one, or the thumbnail's), from the records. Each is one undo step, named.
TEST_F(KTDecisionPathsTest, EveryWayToADecisionInTheTimelineFollowsOneRule)
{
    for (const QString &subMode : {kUIModeGroup, kUIModeImage, kUIModeCompare}) {
        SCOPED_TRACE(subMode.toStdString());
        const Three three = threeOfGroup(subMode);
        const auto select = [&] { mode->setSelectedImages({three.a, three.b}, three.a, false); };
        std::vector<Row> rows;
        if (subMode == kUIModeCompare) {
            rows = {
                {"Ctrl+P",
                 [](KTBaseUIModeController &m, const Three &, KTModeWindow &) {
                     m.actions().action(KTModeCommand::Pick)->trigger();
                 },
                 QStringLiteral("a:P b:P c:-"), QStringLiteral("Pick")},
                {"Ctrl+R",
                 [](KTBaseUIModeController &m, const Three &, KTModeWindow &) {
                     m.actions().action(KTModeCommand::Reject)->trigger();
                 },
                 QStringLiteral("a:R b:P c:-"), QStringLiteral("Reject")},
            };
        } else {
            rows = keyAndToolbarRows();
        }
        if (subMode == kUIModeGroup) {
            const auto grid = [this] { return static_cast<KTImageListView *>(mode->screen().groupView()); };
            rows.push_back({"the pick button of a selected thumbnail",
                            [grid](KTBaseUIModeController &, const Three &t, KTModeWindow &) {
                                cellOf(grid(), t.a)->flagButton()->click();
                            },
                            QStringLiteral("a:P b:P c:-"), QStringLiteral("Pick")});
            rows.push_back({"the pick button of a thumbnail not selected",
                            [grid](KTBaseUIModeController &, const Three &t, KTModeWindow &) {
                                cellOf(grid(), t.c)->flagButton()->click();
                            },
                            QStringLiteral("a:- b:P c:P"), QStringLiteral("Pick")});
            rows.push_back({"the reject button of a selected thumbnail",
                            [grid](KTBaseUIModeController &, const Three &t, KTModeWindow &) {
                                cellOf(grid(), t.b)->trashButton()->click();
                            },
                            QStringLiteral("a:R b:PR c:-"), QStringLiteral("Reject")});
            rows.push_back({"Delete in the grid",
                            [grid](KTBaseUIModeController &, const Three &, KTModeWindow &window) {
                                grid()->setFocus();
                                window.press(Qt::Key_Delete);
                            },
                            QStringLiteral("a:R b:PR c:-"), QStringLiteral("Reject")});
        }
        if (subMode == kUIModeImage) {
            rows.push_back({"the viewer's pick button",
                            [](KTBaseUIModeController &m, const Three &, KTModeWindow &) {
                                m.imageView()->flagButton()->click();
                            },
                            QStringLiteral("a:P b:P c:-"), QStringLiteral("Pick")});
            rows.push_back({"the viewer's reject button",
                            [](KTBaseUIModeController &m, const Three &, KTModeWindow &) {
                                m.imageView()->rejectButton()->click();
                            },
                            QStringLiteral("a:R b:P c:-"), QStringLiteral("Reject")});
            rows.push_back({"the viewer's context menu: every photo at the same location",
                            [](KTBaseUIModeController &m, const Three &, KTModeWindow &) {
                                rejectAllAtSameLocation(m.imageView());
                            },
                            QStringLiteral("a:R b:PR c:R"), QStringLiteral("Reject")});
        }
        checkRows(session, *mode, *window, three, select, QStringLiteral("a:- b:P c:-"), rows);
        // The active image decides a toggle: picked, it takes the picks back.
        setState(three, QStringLiteral("a:P b:- c:-"), session.storage());
        select();
        mode->actions().action(KTModeCommand::Pick)->trigger();
        EXPECT_EQ(stateOf(three).toStdString(), "a:- b:- c:-");
        EXPECT_EQ(session.storage().undoManager()->undoActionName(), QStringLiteral("Unpick"));
    }
}

// The picks and the rejects take the same ways, and the rejects' own: Restore (its key and its
// button) and Delete, which takes a rejected selection back out of the rejects.
TEST(KTDecisionPathsListsTest, PicksAndRejectsFollowTheSameRule)
{
    for (const bool rejects : {false, true}) {
        SCOPED_TRACE(rejects ? "rejects" : "picks");
        KTModesTestSession session;
        const QList<KTImageMO *> images =
            session.addImages(3, QStringLiteral("IMG_"),
                              {rejects ? std::nullopt : std::optional<bool>(true),
                               rejects ? std::optional<bool>(true) : std::nullopt});
        std::unique_ptr<KTBaseUIModeController> mode;
        if (rejects)
            mode = std::make_unique<KTRedjectedImagesModeController>();
        else
            mode = std::make_unique<KTSelectedImagesModeController>();
        KTModeWindow window(session, *mode);
        window.showMode();
        mode->switchToUIMode(kUIModeList);
        const Three three{images.at(0), images.at(1), images.at(2)};
        const auto select = [&] { mode->setSelectedImages({three.a, three.b}, three.a, false); };
        auto *list = dynamic_cast<KTImageModeController &>(*mode).screen().imageBrowserView();
        std::vector<Row> rows;
        QString before;
        if (rejects) {
            before = QStringLiteral("a:R b:R c:R");
            rows = {
                {"Ctrl+Shift+R",
                 [](KTBaseUIModeController &m, const Three &, KTModeWindow &) {
                     m.actions().action(KTModeCommand::Restore)->trigger();
                 },
                 QStringLiteral("a:- b:- c:R"), QStringLiteral("Restore")},
                {"the Restore button",
                 [](KTBaseUIModeController &m, const Three &, KTModeWindow &) {
                     static_cast<KTRedjectedImagesModeController &>(m).putBackButton()->click();
                 },
                 QStringLiteral("a:- b:- c:R"), QStringLiteral("Restore")},
                {"Delete in the list",
                 [list](KTBaseUIModeController &, const Three &, KTModeWindow &w) {
                     list->setFocus();
                     w.press(Qt::Key_Delete);
                 },
                 QStringLiteral("a:- b:- c:R"), QStringLiteral("Restore")},
                {"the reject button of a thumbnail not selected",
                 [list](KTBaseUIModeController &, const Three &t, KTModeWindow &) {
                     cellOf(list, t.c)->trashButton()->click();
                 },
                 QStringLiteral("a:R b:R c:-"), QStringLiteral("Restore")},
            };
        } else {
            before = QStringLiteral("a:P b:P c:P");
            rows = {
                {"Ctrl+P",
                 [](KTBaseUIModeController &m, const Three &, KTModeWindow &) {
                     m.actions().action(KTModeCommand::Pick)->trigger();
                 },
                 QStringLiteral("a:- b:- c:P"), QStringLiteral("Unpick")},
                {"the pick button of a selected thumbnail",
                 [list](KTBaseUIModeController &, const Three &t, KTModeWindow &) {
                     cellOf(list, t.b)->flagButton()->click();
                 },
                 QStringLiteral("a:- b:- c:P"), QStringLiteral("Unpick")},
                {"Ctrl+R",
                 [](KTBaseUIModeController &m, const Three &, KTModeWindow &) {
                     m.actions().action(KTModeCommand::Reject)->trigger();
                 },
                 QStringLiteral("a:PR b:PR c:P"), QStringLiteral("Reject")},
                {"the toolbar's reject button",
                 [](KTBaseUIModeController &m, const Three &, KTModeWindow &) {
                     static_cast<KTSimpleImageModeController &>(m).trashButton()->click();
                 },
                 QStringLiteral("a:PR b:PR c:P"), QStringLiteral("Reject")},
            };
        }
        checkRows(session, *mode, window, three, select, before, rows);
    }
}

// Resolving in the similar groups is one step too: the group's images not picked are rejected,
// and one undo brings the group and its images back as they were.
TEST(KTDecisionPathsSimilarTest, ResolveIsOneNamedStep)
{
    KTBurstModesSession session;
    ASSERT_TRUE(session.load(KTBurstModesSession::defaultPhotos()));
    KTDuplicatesImagesModeController mode;
    KTModeWindow window(session, mode);
    window.showMode();
    mode.switchToUIMode(kUIModeGroup);
    const QList<KTImageMO *> group = mode.images();
    ASSERT_GE(group.size(), 3);
    group.at(1)->setPicked(true);
    session.process();
    session.storage().cleanUndoStack();
    mode.actions().action(KTModeCommand::ResolveGroup)->trigger();
    EXPECT_TRUE(group.at(0)->rejected().value_or(false));
    EXPECT_FALSE(group.at(1)->rejected().value_or(false));
    EXPECT_TRUE(group.at(2)->rejected().value_or(false));
    KTUndoManager *undo = session.storage().undoManager();
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Resolve Group"));
    drainMainQueue();
    undo->undo();
    for (KTImageMO *image : group)
        EXPECT_FALSE(image->rejected().value_or(false)) << image->name().toStdString();
    EXPECT_NE(group.at(0)->group(), nullptr) << "the group is back";
}
