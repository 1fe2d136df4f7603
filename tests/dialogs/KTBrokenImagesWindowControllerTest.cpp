#include "KTBrokenImagesWindowController.h"

#include "KTAbstractButton.h"
#include "KTAnimations.h"
#include "KTReadingClock.h"
#include "KTTestSupport.h"
#include "KTWindow.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// Turns every animation into a jump to its end while it lives.
struct AnimationsOff
{
    AnimationsOff() { KTAnimations::setEnabled(false); }
    ~AnimationsOff() { KTAnimations::setEnabled(m_previous); }
    bool m_previous = KTAnimations::isEnabled();
};

class RecordingDelegate : public QObject, public KTBrokenImagesWindowControllerDelegate
{
public:
    void hideBrokenImagesWindow() override { ++hides; }
    int hides = 0;
};

/// Shows the window a sheet hangs from; false when it never came on screen.
bool showPresentingWindow(KTWindow &window)
{
    window.resize(900, 600);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

} // namespace

TEST(KTBrokenImagesWindowControllerTest, CountLineAndTableColumns)
{
    struct Case
    {
        int images;
        int folders;
        const char *line;
    };
    const Case cases[] = {{1, 0, "1 total image"},
                          {2, 0, "2 total images"},
                          {12, 0, "12 total images"},
                          {2, 1, "2 total images, 1 folder"},
                          {1, 3, "1 total image, 3 folders"},
                          {0, 1, "1 folder"}};
    KTBrokenImagesWindowController sheet;
    for (const Case &c : cases) {
        QList<KTBrokenImage> images;
        for (int i = 0; i < c.folders; ++i)
            images.append(
                {QStringLiteral("Folder %1").arg(i), QStringLiteral("shut"), KTBrokenImage::Kind::Folder});
        for (int i = 0; i < c.images; ++i)
            images.append({QStringLiteral("IMG_%1.CR2").arg(i), QStringLiteral("gone")});
        sheet.setBrokenImages(images);
        EXPECT_EQ(sheet.imagesCountLabel()->text(), QString::fromUtf8(c.line));
        EXPECT_EQ(sheet.tableView()->model()->rowCount(), c.images + c.folders);
    }
    sheet.setBrokenImages({{"a.jpg", "The file is no longer there."}});
    EXPECT_EQ(sheet.objectValueForTableColumn(KTBrokenImagesWindowController::kImageNameColumn, 0), "a.jpg");
    // Every column but the name shows the reason.
    EXPECT_EQ(sheet.objectValueForTableColumn("anything", 0), "The file is no longer there.");
    EXPECT_EQ(sheet.tableView()->model()->index(0, 1).data().toString(), "The file is no longer there.");
    EXPECT_TRUE(sheet.objectValueForTableColumn("anything", 1).isEmpty());
}

// Unfolding grows the sheet downwards under the title strip and lets it be resized; folding
// brings back the folded height with the top edge in place, and the folded sheet cannot be
// resized. OK tells the delegate.
TEST(KTBrokenImagesWindowControllerTest, UnfoldAndFoldKeepTheTopEdge)
{
    AnimationsOff animationsOff;
    KTWindow window;
    ASSERT_TRUE(showPresentingWindow(window));
    RecordingDelegate delegate;
    KTBrokenImagesWindowController sheet;
    sheet.setDelegate(&delegate);
    sheet.setBrokenImages({{"a.jpg", "gone"}, {"b.jpg", "unreadable"}});
    sheet.beginSheet(&window);
    drainMainQueue();
    const QRect folded = sheet.geometry();
    EXPECT_EQ(folded.top(), window.mapToGlobal(QPoint(0, int(window.sheetTopY()))).y());
    EXPECT_EQ(sheet.minimumSize(), sheet.maximumSize());
    EXPECT_FALSE(sheet.tableView()->isVisible());

    sheet.detailsButton()->click();
    drainMainQueue();
    EXPECT_TRUE(sheet.isUnfolded());
    EXPECT_TRUE(sheet.tableView()->isVisible());
    EXPECT_GT(sheet.height(), folded.height() + 100);
    EXPECT_EQ(sheet.geometry().top(), folded.top());
    EXPECT_NE(sheet.minimumSize(), sheet.maximumSize());

    sheet.detailsButton()->click();
    drainMainQueue();
    EXPECT_FALSE(sheet.isUnfolded());
    EXPECT_EQ(sheet.geometry(), folded);
    EXPECT_EQ(sheet.minimumSize(), folded.size());
    EXPECT_EQ(sheet.maximumSize(), folded.size());

    sheet.okButton()->click();
    EXPECT_EQ(delegate.hides, 1);
}

// A reason longer than its column wraps onto as many lines as it needs, at any width the sheet
// is given, and the whole name and reason also show on hover: nothing of either is out of reach.
TEST(KTBrokenImagesWindowControllerTest, TheWholeReasonIsShown)
{
    AnimationsOff animationsOff;
    KTWindow window;
    ASSERT_TRUE(showPresentingWindow(window));
    const QString longName = QStringLiteral("A very long file name from a phone, exported twice (copy).png");
    const QString longReason = QStringLiteral(
        "Damaged: the file is far too short for the image it declares, so nothing of it is shown.");
    KTBrokenImagesWindowController sheet;
    QList<KTBrokenImage> images{{"a.jpg", "gone"}, {longName, longReason}};
    // Enough rows for a scroll bar.
    for (int i = 0; i < 30; ++i)
        images.append({QStringLiteral("IMG_%1.CR2").arg(i), i % 2 ? longReason : QStringLiteral("gone")});
    sheet.setBrokenImages(images);
    sheet.beginSheet(&window);
    sheet.detailsButton()->click();
    drainMainQueue();
    QTableView *table = sheet.tableView();
    ASSERT_TRUE(table->isVisible());

    const auto heightNeeded = [table](const QString &text) {
        const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
        return QFontMetrics(table->font())
            .boundingRect(QRect(0, 0, table->columnWidth(1) - 2 * margin, 100000), Qt::TextWordWrap, text)
            .height();
    };
    const int lineHeight = QFontMetrics(table->font()).height();
    // At the sheet's own width the long reason takes several lines; widened, one.
    for (const int width : {sheet.width(), sheet.width() + 400}) {
        sheet.resize(width, sheet.height());
        drainMainQueue();
        const bool wraps = width == sheet.minimumWidth();
        EXPECT_EQ(heightNeeded(longReason) > lineHeight, wraps);
        EXPECT_EQ(table->rowHeight(1) > table->rowHeight(0), wraps);
        for (int row = 0; row < images.size(); ++row) {
            EXPECT_GE(table->rowHeight(row), heightNeeded(images[row].reason))
                << "row " << row << " at " << width;
            // A reason that fits on one line keeps a row of one line.
            if (images[row].reason == QStringLiteral("gone")) {
                EXPECT_EQ(table->rowHeight(row), table->verticalHeader()->defaultSectionSize());
            }
        }
    }
    EXPECT_EQ(table->model()->index(1, 0).data(Qt::ToolTipRole).toString(), longName);
    EXPECT_EQ(table->model()->index(1, 1).data(Qt::ToolTipRole).toString(), longReason);
}

// The sheet comes up at a load's end while the user types for the review: the review's keys
// (Space and Return among them) press neither of its buttons, nor does a Tab move to one. Once the
// sheet has been read, Return presses OK, now drawn as the default, Tab moves to a button and
// Space then presses it.
TEST(KTBrokenImagesWindowControllerTest, SpacePressesOnlyAButtonTheUserTabbedTo)
{
    enum class Pressed
    {
        Nothing,
        TabbedButton,
        OK,
    };
    struct Case
    {
        const char *name;
        std::vector<Qt::Key> keys;
        bool read;
        Pressed pressed;
    };
    const Case cases[] = {
        {"Space", {Qt::Key_Space, Qt::Key_Space}, false, Pressed::Nothing},
        {"the review's keys",
         {Qt::Key_Right, Qt::Key_Space, Qt::Key_Return, Qt::Key_Down, Qt::Key_Escape},
         false,
         Pressed::Nothing},
        {"Tab then Space at once", {Qt::Key_Tab, Qt::Key_Space}, false, Pressed::Nothing},
        {"Space once read", {Qt::Key_Space}, true, Pressed::Nothing},
        {"Return once read", {Qt::Key_Return}, true, Pressed::OK},
        {"Tab then Space", {Qt::Key_Tab, Qt::Key_Space}, true, Pressed::TabbedButton},
        {"Tab twice then Space", {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space}, true, Pressed::TabbedButton},
    };
    AnimationsOff animationsOff;
    KTWindow window;
    ASSERT_TRUE(showPresentingWindow(window));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KTReadingClock clock;
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        RecordingDelegate delegate;
        KTBrokenImagesWindowController sheet;
        sheet.setDelegate(&delegate);
        sheet.setBrokenImages({{"a.jpg", "gone"}});
        QList<KTAbstractButton *> pressed;
        for (KTAbstractButton *button : {sheet.detailsButton(), sheet.okButton()})
            QObject::connect(button, &KTControl::clicked, [&pressed, button] { pressed.append(button); });
        sheet.beginSheet(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        drainMainQueue();
        if (c.read)
            clock.advance(KTReadingClock::readingTime() + 0.5);
        // OK looks like the button Return presses once Return presses it, and not before.
        EXPECT_EQ(sheet.okButton()->isDefault(), c.read);
        EXPECT_FALSE(sheet.detailsButton()->isDefault());

        QWidget *tabbed = nullptr;
        for (const Qt::Key key : c.keys) {
            // To whatever has the keyboard, as the window system hands a key.
            QTest::keyClick(static_cast<QWidget *>(nullptr), key);
            QCoreApplication::processEvents();
            if (key == Qt::Key_Tab)
                tabbed = QApplication::focusWidget();
        }
        drainMainQueue();
        switch (c.pressed) {
        case Pressed::TabbedButton:
            ASSERT_NE(qobject_cast<KTAbstractButton *>(tabbed), nullptr) << "Tab moved to no button";
            EXPECT_EQ(pressed, QList<KTAbstractButton *>{qobject_cast<KTAbstractButton *>(tabbed)});
            break;
        case Pressed::OK:
            EXPECT_EQ(pressed, QList<KTAbstractButton *>{sheet.okButton()});
            EXPECT_EQ(delegate.hides, 1);
            break;
        case Pressed::Nothing:
            EXPECT_EQ(qobject_cast<KTAbstractButton *>(tabbed), nullptr) << "Tab moved to a button";
            EXPECT_EQ(pressed, QList<KTAbstractButton *>{});
            EXPECT_FALSE(sheet.isUnfolded());
            EXPECT_EQ(delegate.hides, 0);
            break;
        }
        EXPECT_TRUE(sheet.isSheetShown());
        sheet.endSheet();
    }
}
