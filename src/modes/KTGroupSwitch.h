#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QVariantAnimation;
class QWidget;

/// How the content of a group mode moves when it shows another group: the new group rises from
/// below (next) or sinks from above (previous) while a still picture of the old one leaves
/// through the opposite edge; or no movement at all.
enum class KTGroupSwitchAnimation
{
    None,
    PushFromBottom,
    PushFromTop,
};

/// The slide of a group mode's content when it shows another group. The content lies on a stage
/// that clips it: a picture of the old content (QWidget::grab) covers the stage while the new
/// group loads underneath, then the content enters from one edge as the picture leaves through
/// the other, in 0.5 s. Outside a slide the content covers the stage exactly.
///
/// Threading: main thread only. The stage and the content belong to the mode's screen; the
/// switch holds them weakly.
class KTGroupSwitch : public QObject
{
    Q_OBJECT
public:
    KTGroupSwitch(QWidget *stage, QWidget *content, QObject *parent = nullptr);
    ~KTGroupSwitch() override;

    /// A slide still running ends first (its completion runs). Then `load` shows the new group
    /// and the content slides as `animation` says; `completion` runs once the slide has ended.
    /// Without a slide (None, animations off, or the content not on screen) `load` and then
    /// `completion` run before this returns.
    void run(KTGroupSwitchAnimation animation, const std::function<void()> &load,
             std::function<void()> completion);
    /// True while a slide runs.
    bool isSwitching() const;
    /// Stops a running slide where it is, without its completion (the mode is going away).
    void cancel();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void finish();

    QPointer<QWidget> m_stage;
    QPointer<QWidget> m_content;
    QPointer<QVariantAnimation> m_animation;
    QPointer<QWidget> m_snapshot;
    std::function<void()> m_completion;
};
