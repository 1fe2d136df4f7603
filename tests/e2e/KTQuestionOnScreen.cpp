#include "KTQuestionOnScreen.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

KTQuestionOnScreen::KTQuestionOnScreen(std::shared_ptr<KTAlertPresenter> others,
                                       std::function<bool(const KTAlert &)> shows,
                                       std::function<void(QMessageBox &)> user)
    : m_others(std::move(others)), m_shows(std::move(shows)), m_user(std::move(user))
{}

KTAlertResponse KTQuestionOnScreen::runModal(const KTAlert &alert)
{
    if (!m_shows(alert))
        return m_others->runModal(alert);
    ++m_asked;
    QTimer::singleShot(0, [user = m_user] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            user(*box);
        else
            ADD_FAILURE() << "the question is not on screen";
    });
    // The message box the program shows when no presenter is installed, this one back after.
    const std::shared_ptr<KTAlertPresenter> self = KTAlertPresenter::install(nullptr);
    const KTAlertResponse response = KTAlertPresenter::shared().runModal(alert);
    KTAlertPresenter::install(self);
    return response;
}
