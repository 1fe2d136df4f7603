#pragma once

#include <QWidget>

class KTError;
class QLabel;

/// The strip above the review that says the session cannot be saved: what happened, in plain
/// words, and what the user can do, while the catalogue keeps the decisions in memory and tries
/// again by itself. It hides when a save succeeds again. It takes no keys and no clicks, so the
/// review goes on under it.
///
/// Threading: main thread only.
class KTSaveFailureBar : public QWidget
{
    Q_OBJECT
public:
    /// `storeFolder` is the folder that holds the session file, named in the advice.
    explicit KTSaveFailureBar(QString storeFolder, QWidget *parent = nullptr);
    ~KTSaveFailureBar() override;

    /// Shows the bar for `error` (a store error of the catalogue).
    void showFailure(const KTError &error);
    /// Hides the bar: the session is saved again.
    void showRecovered();

    QString message() const;
    QString advice() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_storeFolder;
    QLabel *m_message = nullptr;
    QLabel *m_advice = nullptr;
};
