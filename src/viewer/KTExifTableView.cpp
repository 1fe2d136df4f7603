/*
 * Lays out a vertical table of right-aligned titles beside fixed-width, wrapping values, and
 * rebuilds it whole on each setRowsTitles call. Each row is a direct child widget named rowView
 * followed by its index, holding labels named by kTitleName and kValueName. rowCount, titleAt and
 * valueAt find rows and labels again only through these object names, so renaming them breaks the
 * look-ups. Separator lines can follow chosen rows, and a trailing stretch keeps all rows at the
 * top.
 */
#include "KTExifTableView.h"

#include "KTAbstractBackgroundView.h"
#include "KTColor.h"
#include "KTFont.h"
#include "KTLocalizedTextField.h"
#include "KTMultiLineTextField.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char *const kTitleName = "titleLabel";
const char *const kValueName = "valueLabel";

// Gives both kinds of label the same font and text colour, with no selection and a transparent
// background over the panel.
void styleField(QLabel *field, const QColor &color)
{
    field->setFont(ktFont(QStringLiteral("Helvetica"), 13));
    QPalette palette = field->palette();
    palette.setColor(QPalette::WindowText, color);
    field->setPalette(palette);
    field->setTextInteractionFlags(Qt::NoTextInteraction);
    field->setAutoFillBackground(false);
}

} // namespace

// Only the column is made here, with kMainOffset above and below and no gap between rows; rows
// arrive through setRowsTitles.
KTExifTableView::KTExifTableView(QWidget *parent)
    : QWidget(parent), m_darkColor(ktColor(86, 86, 86)), m_lightColor(ktColor(163, 163, 163))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, kMainOffset, 0, kMainOffset);
    column->setSpacing(0);
}

void KTExifTableView::setRowsTitles(const QStringList &titles, const QStringList &values,
                                    const QSet<int> &separators)
{
    // The assertion only acts in debug builds; in release the loop below stops at the shorter
    // list.
    Q_ASSERT_X(titles.size() == values.size(), "KTExifTableView", "There should be as many titles as values");
    auto *column = static_cast<QVBoxLayout *>(layout());
    // Removes the previous rows, separators and the old stretch item; the stretch has no widget,
    // so its widget pointer is null.
    while (QLayoutItem *item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const qsizetype count = std::min(titles.size(), values.size());
    for (qsizetype i = 0; i < count; ++i) {
        QWidget *row = rowViewWithTitle(titles[i], values[i]);
        row->setObjectName(QStringLiteral("rowView%1").arg(i));
        column->addWidget(row);
        // Separators are keyed by row index and placed after that row. For example, four rows with
        // separators {2} give row0, row1, row2, separator2, row3. An index with no row is ignored.
        if (separators.contains(int(i))) {
            QWidget *separator = separatorView();
            separator->setObjectName(QStringLiteral("separator%1").arg(i));
            column->addWidget(separator);
        }
    }
    column->addStretch(1);
}

// A leading stretch pushes the pair to the right edge; the title keeps its text size and the value
// is held at kValueWidth.
QWidget *KTExifTableView::rowViewWithTitle(const QString &title, const QString &value)
{
    auto *row = new QWidget(this);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 4);
    line->setSpacing(kColumnOffset);
    auto *titleLabel = new KTLocalizedTextField(title, row);
    titleLabel->setObjectName(QLatin1String(kTitleName));
    styleField(titleLabel, m_darkColor);
    titleLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    titleLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *valueLabel = new KTMultiLineTextField(value, row);
    valueLabel->setObjectName(QLatin1String(kValueName));
    styleField(valueLabel, m_lightColor);
    // A value wraps between its words; one word wider than the column (a long file name) would be
    // cut off mid-letter, so the value is shortened in its middle with an ellipsis instead, whole
    // in its tooltip.
    const QFontMetricsF metrics(valueLabel->font());
    const QStringList words = value.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // The whole value is elided to one kValueWidth line, so a value with a single overlong word no
    // longer wraps its other words.
    if (std::any_of(words.cbegin(), words.cend(),
                    [&](const QString &word) { return metrics.horizontalAdvance(word) > kValueWidth; })) {
        valueLabel->setStringValue(metrics.elidedText(value, Qt::ElideMiddle, kValueWidth));
        valueLabel->setToolTip(value);
    }
    valueLabel->setWordWrap(true);
    valueLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    valueLabel->setFixedWidth(kValueWidth);
    line->addStretch(1);
    line->addWidget(titleLabel, 0, Qt::AlignTop);
    line->addWidget(valueLabel, 0, Qt::AlignTop);
    return row;
}

QWidget *KTExifTableView::separatorView()
{
    auto *container = new QWidget(this);
    auto *box = new QVBoxLayout(container);
    box->setContentsMargins(0, 5, 0, 5);
    auto *line = new KTAbstractBackgroundView(container);
    line->setBackgroundColor(m_darkColor);
    line->setFixedHeight(1);
    box->addWidget(line);
    return container;
}

int KTExifTableView::rowCount() const
{
    // Separators are named differently, so they are not counted; only direct children whose names
    // are exactly rowView plus digits are.
    return int(findChildren<QWidget *>(QRegularExpression(QStringLiteral("^rowView\\d+$")),
                                       Qt::FindDirectChildrenOnly)
                   .size());
}

QString KTExifTableView::valueAt(int row) const
{
    // Gives an empty string for a row index with no row or a row without the label; an elided
    // value reads back in its shortened form.
    const auto *rowView =
        findChild<QWidget *>(QStringLiteral("rowView%1").arg(row), Qt::FindDirectChildrenOnly);
    const auto *value =
        rowView ? rowView->findChild<KTLocalizedTextField *>(QLatin1String(kValueName)) : nullptr;
    return value ? value->stringValue() : QString();
}

QString KTExifTableView::titleAt(int row) const
{
    const auto *rowView =
        findChild<QWidget *>(QStringLiteral("rowView%1").arg(row), Qt::FindDirectChildrenOnly);
    const auto *title =
        rowView ? rowView->findChild<KTLocalizedTextField *>(QLatin1String(kTitleName)) : nullptr;
    return title ? title->stringValue() : QString();
}
