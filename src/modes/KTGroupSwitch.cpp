#include "KTGroupSwitch.h"

#include "KTAnimations.h"
#include "KTImageRelease.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QThread>
#include <QVariantAnimation>
#include <QWidget>

#include <cmath>
#include <utility>

namespace {

/// How long the content slides when the mode shows another group.
constexpr double kGroupSwitchSeconds = 0.5;

/// The still picture of the old content during a group switch. The picture (the window's size,
/// megabytes) is let go of in the background: unmapped on the main thread it waited for the
/// kernel at the end of every switch.
class SnapshotView : public QWidget
{
public:
    SnapshotView(const QImage &picture, QWidget *parent) : QWidget(parent), m_picture(picture)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    ~SnapshotView() override { KTImageRelease::release(m_picture); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawImage(rect(), m_picture);
    }

private:
    QImage m_picture;
};

} // namespace

KTGroupSwitch::KTGroupSwitch(QWidget *stage, QWidget *content, QObject *parent)
    : QObject(parent), m_stage(stage), m_content(content)
{
    m_stage->installEventFilter(this);
}

KTGroupSwitch::~KTGroupSwitch()
{
    cancel();
}

bool KTGroupSwitch::isSwitching() const
{
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void KTGroupSwitch::cancel()
{
    m_completion = {};
    if (m_animation)
        m_animation->stop();
}

void KTGroupSwitch::run(KTGroupSwitchAnimation animation, const std::function<void()> &load,
                        std::function<void()> completion)
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    // A slide still running ends where it was going before the next one starts.
    if (m_animation) {
        m_animation->stop();
        finish();
    }
    const bool slides = animation != KTGroupSwitchAnimation::None && KTAnimations::isEnabled() && m_stage &&
                        m_content && m_content->isVisible();
    if (!slides) {
        load();
        if (completion)
            completion();
        return;
    }

    // The picture of the old content covers it exactly while the new group loads underneath.
    const QRect rest = m_stage->rect();
    auto *snapshot = new SnapshotView(m_content->grab().toImage(), m_stage);
    snapshot->setObjectName(QStringLiteral("groupSwitchSnapshot"));
    snapshot->setGeometry(rest);
    snapshot->show();
    snapshot->raise();
    m_snapshot = snapshot;
    m_completion = std::move(completion);

    load();

    // The new content enters from one edge while the picture leaves through the other.
    const int height = rest.height();
    const int direction = animation == KTGroupSwitchAnimation::PushFromBottom ? 1 : -1;
    m_content->move(rest.left(), rest.top() + direction * height);
    auto *slide = new QVariantAnimation(this);
    slide->setStartValue(0.0);
    slide->setEndValue(1.0);
    slide->setEasingCurve(QEasingCurve::InOutQuad);
    connect(slide, &QVariantAnimation::valueChanged, this,
            [this, rest, height, direction](const QVariant &value) {
                const int offset = int(std::lround(value.toDouble() * height));
                if (m_content)
                    m_content->move(rest.left(), rest.top() + direction * (height - offset));
                if (m_snapshot)
                    m_snapshot->move(rest.left(), rest.top() - direction * offset);
            });
    connect(slide, &QVariantAnimation::finished, this, [this] { finish(); });
    m_animation = slide;
    KTAnimations::start(slide, kGroupSwitchSeconds, QAbstractAnimation::DeleteWhenStopped);
}

void KTGroupSwitch::finish()
{
    if (m_snapshot)
        delete m_snapshot.data();
    if (m_stage && m_content)
        m_content->setGeometry(m_stage->rect());
    m_animation = nullptr;
    if (std::function<void()> completion = std::exchange(m_completion, {}))
        completion();
}

bool KTGroupSwitch::eventFilter(QObject *watched, QEvent *event)
{
    // Outside a slide the content follows the stage's size.
    if (event->type() == QEvent::Resize && watched == m_stage && m_content && !isSwitching())
        m_content->setGeometry(m_stage->rect());
    return QObject::eventFilter(watched, event);
}
