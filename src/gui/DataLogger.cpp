#include "gui/DataLogger.h"

#include "submodules/LiveRowCells.h"

#include <QAction>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QMenu>
#include <QStyle>

#include <algorithm>

namespace
{
// The widest time stamp of the default form, in digits of equal width.
const QString kDefaultTime = QStringLiteral("0000/00/00 00:00:00");
} // namespace

DataTable::DataTable(QWidget* parent)
    : QTableWidget(parent), headers(liveRowTitles()), copyAction(new QAction(tr("Copy"), this)),
      deleteAction(new QAction(tr("Delete Row"), this))
{
    copyAction->setShortcuts(QKeySequence::Copy);
    deleteAction->setShortcuts(QKeySequence::Delete);
    // Some platforms hide shortcuts in context menus by default.
    copyAction->setShortcutVisibleInContextMenu(true);
    deleteAction->setShortcutVisibleInContextMenu(true);

    setRowCount(kMinimumRows);
    setColumnCount(headers.size());
    setHorizontalHeaderLabels(headers);
    setAlternatingRowColors(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // A logged time ("2024/03/05 14:07:09") is wider than a seventh of the table at the
    // window's minimum size. The time column takes its seventh of the width but never less
    // than a time stamp; the readings stretch over the rest. Sized to contents instead, it was
    // narrower than the others while empty and jumped at the first logged row.
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    horizontalHeader()->installEventFilter(this);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &DataTable::showContextMenu);
}

void DataTable::appendRow(const QStringList& texts)
{
    if (m_loggedRows >= rowCount())
        insertRow(rowCount());
    for (int col = 0; col < texts.size(); ++col)
        setItem(m_loggedRows, col, new QTableWidgetItem(texts[col]));
    ++m_loggedRows;
    // An ISO 8601 stamp is wider than the default one.
    if (!texts.isEmpty() && texts.first().size() > m_widestTime.size()) {
        m_widestTime = texts.first();
        fitTimeColumn();
    }
}

bool DataTable::hasSelection() const
{
    return !selectedRanges().isEmpty();
}

QString DataTable::selectionText() const
{
    const QList<QTableWidgetSelectionRange> ranges = selectedRanges();
    if (ranges.isEmpty())
        return QString();
    const QTableWidgetSelectionRange r = ranges.first();
    QString text;
    for (int row = r.topRow(); row <= r.bottomRow(); ++row) {
        QStringList cells;
        for (int col = r.leftColumn(); col <= r.rightColumn(); ++col) {
            const QTableWidgetItem* cell = item(row, col);
            cells << (cell ? cell->text() : QString());
        }
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

void DataTable::deleteSelectedRows()
{
    const QList<QTableWidgetSelectionRange> ranges = selectedRanges();
    if (ranges.isEmpty())
        return;
    const QTableWidgetSelectionRange r = ranges.first();
    // Bottom up, so the indexes still to remove stay valid.
    for (int row = r.bottomRow(); row >= r.topRow(); --row) {
        if (row < m_loggedRows)
            --m_loggedRows;
        removeRow(row);
    }
    while (rowCount() < kMinimumRows)
        insertRow(rowCount());
}

void DataTable::clearRows()
{
    clearContents();
    setRowCount(kMinimumRows);
    m_loggedRows = 0;
    m_widestTime.clear();
    fitTimeColumn();
}

QList<QStringList> DataTable::textRows() const
{
    QList<QStringList> rows{headers};
    for (int row = 0; row < m_loggedRows; ++row) {
        QStringList texts;
        for (int col = 0; col < columnCount(); ++col) {
            const QTableWidgetItem* cell = item(row, col);
            texts << (cell ? cell->text() : QString());
        }
        rows.append(texts);
    }
    return rows;
}

int DataTable::timeColumnMinimum() const
{
    // The widest time stamp in the cells' font, with the margins the view puts around a text.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int widest = std::max(fontMetrics().horizontalAdvance(kDefaultTime),
                                fontMetrics().horizontalAdvance(m_widestTime));
    return widest + 2 * margin + 2;
}

void DataTable::fitTimeColumn()
{
    QHeaderView* header = horizontalHeader();
    const int width = std::max(timeColumnMinimum(), header->width() / columnCount());
    if (header->sectionSize(0) != width)
        header->resizeSection(0, width);
}

bool DataTable::eventFilter(QObject* watched, QEvent* event)
{
    // The header follows the viewport, which also narrows when the vertical scroll bar appears.
    if (watched == horizontalHeader() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        fitTimeColumn();
    return QTableWidget::eventFilter(watched, event);
}

void DataTable::changeEvent(QEvent* event)
{
    QTableWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitTimeColumn();
}

void DataTable::showContextMenu(const QPoint& pos)
{
    if (menu)
        menu->deleteLater();
    menu = new QMenu(this);
    menu->addAction(copyAction);
    menu->addAction(deleteAction);
    menu->popup(viewport()->mapToGlobal(pos));
}

DataLoggerUI::DataLoggerUI(QWidget* parent)
    : QWidget(parent), table(new DataTable(this)), save(new LargeSaveButton(this)),
      clear(new LargeDeleteButton(this))
{
    clear->setToolTip(tr("Clear Table"));

    auto* grid = new QGridLayout(this);
    grid->setSpacing(10);
    grid->addWidget(table, 0, 1, 3, 5);
    grid->addWidget(save, 0, 0);
    grid->addWidget(clear, 1, 0);
    grid->setRowStretch(2, 1);

    turnOff();
}

void DataLoggerUI::turnOn()
{
    save->setEnabled(true);
    clear->setEnabled(true);
}

void DataLoggerUI::turnOff()
{
    save->setEnabled(false);
    clear->setEnabled(false);
}
