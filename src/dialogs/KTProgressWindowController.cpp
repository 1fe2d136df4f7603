#include "KTProgressWindowController.h"

#include "KTAbstractButton.h"
#include "KTCancelTaskProtocol.h"
#include "KTColor.h"
#include "KTDialogControls.h"
#include "KTFont.h"
#include "KTLocalization.h"
#include "KTProgressIndicator.h"
#include "KTSheetWindow.h"
#include "KTTaskNotifications.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QGridLayout>
#include <QLabel>
#include <QSet>
#include <QThread>

#include <algorithm>

namespace {

constexpr int kSheetWidth = 480;

double monotonicSeconds()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

KTProgressWindowController &KTProgressWindowController::sharedController()
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    // Lives as long as the process; the window goes with the application's widgets.
    static auto *controller = new KTProgressWindowController;
    return *controller;
}

KTProgressWindowController::KTProgressWindowController(KTNotificationCenter &center, QObject *parent)
    : QObject(parent)
{
    buildWindow();
    const auto observe = [&](const QString &name, KTNotificationCenter::Callback handler) {
        m_observers.push_back(center.addObserver(name, nullptr, std::move(handler)));
    };
    observe(KTTaskDidStartInfo::name(), [this](const KTNotification &note) {
        pushTask(KTTaskDidStartInfo::taskName(note.userInfo), KTTaskDidStartInfo::isCancelable(note.userInfo),
                 note.object, false);
    });
    observe(KTTaskDidFinishInfo::name(), [this](const KTNotification &note) {
        taskDidFinish(KTTaskDidFinishInfo::taskName(note.userInfo), note.object);
    });
    observe(KTTaskStepsDidCalculateInfo::name(), [this](const KTNotification &note) {
        numberOfTaskStepsDidCalculate(double(KTTaskStepsDidCalculateInfo::numberOfTaskSteps(note.userInfo)));
    });
    observe(KTTaskStepsDidExecuteInfo::name(), [this](const KTNotification &note) {
        setProgress(double(KTTaskStepsDidExecuteInfo::numberOfExecutedSteps(note.userInfo)));
    });
    observe(KTTaskProgressDidUpdateInfo::name(), [this](const KTNotification &note) {
        setProgressValue(KTTaskProgressDidUpdateInfo::progressValue(note.userInfo));
    });
}

KTProgressWindowController::~KTProgressWindowController()
{
    m_observers.clear();
    delete m_window;
}

void KTProgressWindowController::buildWindow()
{
    m_window = new KTSheetWindow;
    m_window->setObjectName(QStringLiteral("KTProgressWindow"));
    m_progressLabel = ktDialogLabel(QString(), ktBodyFont(), KTPalette::kText, m_window);
    m_progressIndicator = new KTProgressIndicator(m_window);
    m_remainingTimeLabel = ktDialogLabel(QString(), ktSmallFont(), KTPalette::kSecondaryText, m_window);
    // The sheet keeps its size whether or not the estimate shows.
    QSizePolicy keep = m_remainingTimeLabel->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_remainingTimeLabel->setSizePolicy(keep);
    m_remainingTimeLabel->setText(tr("Calculating remaining time..."));
    m_remainingTimeLabel->hide();
    m_noteLabel = ktDialogLabel(QString(), ktSmallFont(), KTPalette::kSecondaryText, m_window);
    m_noteLabel->setWordWrap(true);
    m_noteLabel->hide();
    m_cancelButton = new KTAbstractButton(tr("Cancel"), m_window);
    m_cancelButton->setBehavior(KTAbstractButton::Momentary);
    // The keyboard focus reaches Cancel by Tab alone: the sheet takes the keyboard as it begins,
    // while the user is typing for the window below (Space opens a group there).
    m_cancelButton->setFocusPolicy(Qt::TabFocus);
    m_cancelButton->installEventFilter(this);
    m_cancelButton->setFixedSize(std::max(m_cancelButton->sizeHint().width(), 80), 24);
    connect(m_cancelButton, &KTControl::clicked, this, &KTProgressWindowController::onCancel);

    auto *grid = new QGridLayout(m_window);
    grid->setContentsMargins(20, 16, 20, 14);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    grid->addWidget(m_progressLabel, 0, 0);
    grid->addWidget(m_progressIndicator, 1, 0);
    grid->addWidget(m_remainingTimeLabel, 2, 0);
    grid->addWidget(m_noteLabel, 3, 0, 1, 2);
    grid->addWidget(m_cancelButton, 1, 1, Qt::AlignVCenter);
    grid->setColumnStretch(0, 1);
    m_window->setFixedWidth(kSheetWidth);
    m_window->adjustSize();
    m_heightWithoutNote = m_window->sizeHint().height();
    m_window->setFixedHeight(m_heightWithoutNote);
    takeFocusOffCancel();
    adjustCancelButton();
}

QList<QObject *> KTProgressWindowController::tasksPerformers() const
{
    QList<QObject *> performers;
    for (const QPointer<QObject> &performer : m_tasksPerformers)
        performers.append(performer.data());
    return performers;
}

bool KTProgressWindowController::isSheetShown() const
{
    return m_window->isSheetShown();
}

bool KTProgressWindowController::isRemainingTimeLabelShown() const
{
    return !m_remainingTimeLabel->isHidden();
}

bool KTProgressWindowController::isCancelButtonShown() const
{
    return !m_cancelButton->isHidden();
}

void KTProgressWindowController::setClock(std::function<double()> clock)
{
    m_clock = std::move(clock);
}

double KTProgressWindowController::now() const
{
    return m_clock ? m_clock() : monotonicSeconds();
}

void KTProgressWindowController::setNote(const QString &note)
{
    if (note == m_noteLabel->text() && note.isEmpty() == m_noteLabel->isHidden())
        return;
    m_noteLabel->setText(note);
    m_noteLabel->setHidden(note.isEmpty());
    // The sheet keeps a fixed height: it grows by the note's lines and takes its own back without.
    if (note.isEmpty()) {
        m_window->setFixedHeight(m_heightWithoutNote);
        return;
    }
    m_window->setMinimumHeight(0);
    m_window->setMaximumHeight(QWIDGETSIZE_MAX);
    m_window->layout()->activate();
    const int height = m_window->heightForWidth(kSheetWidth);
    m_window->setFixedHeight(std::max(height, m_heightWithoutNote));
}

QString KTProgressWindowController::note() const
{
    return m_noteLabel->text();
}

void KTProgressWindowController::beginProgressSheetWithTitle(const QString &title)
{
    pushTask(title, false, nullptr, true);
}

void KTProgressWindowController::pushTask(const QString &title, bool cancelable, QObject *performer,
                                          bool direct)
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    Q_ASSERT_X(m_hadPresentingWindow, "KTProgressWindowController", "Presenting window is nil");
    // Only a task that announces its steps (later) has a remaining time.
    m_currentTaskShouldHasRemainingTime = false;
    // The three stacks stay parallel whatever starts a task, so a finish pops the right entries.
    m_tasksCancelableStatuses.append(cancelable);
    m_tasksPerformers.append(performer);
    m_tasksBegunDirectly.append(direct);
    setIndeterminate();
    m_progressLabel->setText(ktLocalizedString(title));
    m_estimator.reset(now());
    m_tasks.append(title);
    adjustRemainingTimeLabel();
    adjustCancelButton();
    if (!m_window->isSheetShown() && m_presentingWindow) {
        // A sheet that begins was not aimed at: the keys typed for the window go nowhere.
        takeFocusOffCancel();
        m_window->beginSheet(m_presentingWindow);
    }
}

void KTProgressWindowController::numberOfTaskStepsDidCalculate(double steps)
{
    m_currentTaskShouldHasRemainingTime = true;
    adjustRemainingTimeLabel();
    setNumberOfTaskSteps(steps);
}

void KTProgressWindowController::setNumberOfTaskSteps(double steps)
{
    m_progressIndicator->stopAnimation();
    m_progressIndicator->setIndeterminate(false);
    m_progressIndicator->setMinValue(0.0);
    m_progressIndicator->setValue(0.0);
    m_progressIndicator->setMaxValue(steps);
}

void KTProgressWindowController::setProgress(double delta)
{
    if (m_currentTaskShouldHasRemainingTime)
        updateRemainingTimeLabel();
    m_progressIndicator->setValue(m_progressIndicator->value() + delta);
}

void KTProgressWindowController::setProgressValue(double value)
{
    if (m_currentTaskShouldHasRemainingTime)
        updateRemainingTimeLabel();
    m_progressIndicator->setValue(value);
}

void KTProgressWindowController::setShowsTimeLabel(bool shows)
{
    if (shows == m_showsTimeLabel)
        return;
    m_showsTimeLabel = shows;
    // Only a task that counts its steps has an estimate to show.
    if (m_currentTaskShouldHasRemainingTime)
        updateRemainingTimeLabel();
    else
        m_remainingTimeLabel->hide();
}

void KTProgressWindowController::taskDidFinish(const QString &name, QObject *sender)
{
    // Tasks of the bus end innermost first; a task begun directly (writing to a catalogue while a
    // load runs) is not the bus's to end. A task that ends late (the check of a session being
    // replaced, ending under the new session's load) ends its own row, not the innermost one,
    // whose title and Cancel would go with it.
    qsizetype index = -1;
    for (qsizetype i = m_tasks.size() - 1; i >= 0 && index < 0; --i) {
        if (!m_tasksBegunDirectly.at(i) && m_tasks.at(i) == name && m_tasksPerformers.at(i) == sender)
            index = i;
    }
    // A finish that names no task begun is taken, as ever, for the innermost one's.
    if (index < 0)
        index = m_tasksBegunDirectly.lastIndexOf(false);
    // A finish with nothing started ends nothing (and announces no end).
    if (index < 0)
        return;
    removeTask(index);
    if (m_tasks.isEmpty()) {
        endSheet();
        return;
    }
    showInnermostTask();
}

void KTProgressWindowController::stopProgressSheet()
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    for (qsizetype index = m_tasks.size() - 1; index >= 0; --index) {
        if (m_tasksBegunDirectly.at(index))
            removeTask(index);
    }
    if (m_tasks.isEmpty())
        endSheet();
    else
        showInnermostTask();
}

void KTProgressWindowController::removeTask(qsizetype index)
{
    m_tasks.removeAt(index);
    m_tasksCancelableStatuses.removeAt(index);
    m_tasksPerformers.removeAt(index);
    m_tasksBegunDirectly.removeAt(index);
}

void KTProgressWindowController::showInnermostTask()
{
    adjustCancelButton();
    setIndeterminate();
    m_progressLabel->setText(ktLocalizedString(m_tasks.last()));
}

void KTProgressWindowController::endSheet()
{
    KTNotificationCenter::defaultCenter().post(kProgressDidFinishNotification);
    m_progressIndicator->stopAnimation();
    m_progressIndicator->setIndeterminate(true);
    m_tasks.clear();
    m_tasksCancelableStatuses.clear();
    m_tasksPerformers.clear();
    m_tasksBegunDirectly.clear();
    m_currentTaskShouldHasRemainingTime = false;
    m_remainingTimeLabel->hide();
    setNote({});
    adjustCancelButton();
    m_window->endSheet();
}

void KTProgressWindowController::onCancel()
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    // Only the innermost task's Cancel exists: a task that cannot be cancelled is never stopped
    // with the tasks around it.
    if (m_tasksCancelableStatuses.isEmpty() || !m_tasksCancelableStatuses.last())
        return;
    // Nested tasks often share a sender (the search and its phases): each hears it once.
    QSet<QObject *> cancelled;
    for (const QPointer<QObject> &performer : std::as_const(m_tasksPerformers)) {
        QObject *object = performer.data();
        if (!object || cancelled.contains(object))
            continue;
        if (auto *cancelable = dynamic_cast<KTCancelTaskProtocol *>(object)) {
            cancelled.insert(object);
            cancelable->cancelCurrentTask();
        }
    }
    KTNotificationCenter::defaultCenter().post(kProgressDidCancelNotification);
}

void KTProgressWindowController::setIndeterminate()
{
    m_progressIndicator->setIndeterminate(true);
    m_progressIndicator->startAnimation();
}

void KTProgressWindowController::adjustCancelButton()
{
    const bool cancelable = !m_tasksCancelableStatuses.isEmpty() && m_tasksCancelableStatuses.last();
    m_cancelButton->setPushed(false);
    // A Cancel that goes takes the focus with it: one that comes back is aimed at anew.
    if (!cancelable)
        takeFocusOffCancel();
    // Hidden, it leaves the row to the labels and the bar.
    m_cancelButton->setVisible(cancelable);
}

void KTProgressWindowController::takeFocusOffCancel()
{
    m_cancelFocusedByTheUser = false;
    if (m_window->focusWidget() != m_window)
        m_window->setFocus(Qt::OtherFocusReason);
}

bool KTProgressWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_cancelButton)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn: {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
            m_cancelFocusedByTheUser = true;
        } else if (!m_cancelFocusedByTheUser) {
            // Qt hands a window's focus to its first control when none has it (the activation of
            // a sheet, a control hidden under the focus): not the user's aim, so it goes back to
            // the sheet, once this focus change is over.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!m_cancelFocusedByTheUser && m_cancelButton->hasFocus())
                        takeFocusOffCancel();
                },
                Qt::QueuedConnection);
        }
        break;
    }
    case QEvent::FocusOut: {
        // Another window taking the keyboard for a moment leaves the user's aim as it was.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            m_cancelFocusedByTheUser = false;
        break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // Keys reach a Cancel the user did not move to only by Qt's own focus moves; they press
        // nothing. A hidden one takes none.
        if (!m_cancelFocusedByTheUser || m_cancelButton->isHidden())
            return true;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void KTProgressWindowController::adjustRemainingTimeLabel()
{
    if (!m_currentTaskShouldHasRemainingTime) {
        m_remainingTimeLabel->hide();
        return;
    }
    m_remainingTimeLabel->setText(tr("Calculating remaining time..."));
    m_remainingTimeLabel->setVisible(m_showsTimeLabel);
}

void KTProgressWindowController::updateRemainingTimeLabel()
{
    const std::optional<double> remaining =
        m_estimator.update(now(), m_progressIndicator->value(), m_progressIndicator->maxValue());
    if (remaining) {
        const QString phrase = KTRemainingTimeEstimator::phrase(*remaining);
        if (phrase != m_remainingTimeLabel->text())
            m_remainingTimeLabel->setText(phrase);
    }
    m_remainingTimeLabel->setVisible(m_showsTimeLabel);
}
