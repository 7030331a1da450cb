#include "DataLogger.h"

#include <QAction>
#include <QGridLayout>
#include <QHeaderView>
#include <QMenu>

namespace
{
constexpr int kInitialRows = 15;
}

DataTable::DataTable(QWidget* parent)
    : QTableWidget(parent), headers{QStringLiteral("Time"),
                                    QStringLiteral("SMU 1 V (V)"),
                                    QStringLiteral("SMU 1 I (A)"),
                                    QStringLiteral("SMU 2 V (V)"),
                                    QStringLiteral("SMU 2 I (A)"),
                                    QStringLiteral("Vsense 1 V (V)"),
                                    QStringLiteral("Vsense 2 V (V)")},
      copyAction(new QAction(QStringLiteral("Copy"), this)),
      deleteAction(new QAction(QStringLiteral("Delete Row"), this))
{
    copyAction->setShortcuts(QKeySequence::Copy);
    deleteAction->setShortcuts(QKeySequence::Delete);
    // Some platforms hide shortcuts in context menus by default.
    copyAction->setShortcutVisibleInContextMenu(true);
    deleteAction->setShortcutVisibleInContextMenu(true);

    setRowCount(kInitialRows);
    setColumnCount(headers.size());
    setHorizontalHeaderLabels(headers);
    setAlternatingRowColors(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // A logged time ("2024/03/05 14:07:09") is wider than a seventh of the table at the
    // window's minimum size; the readings share the rest.
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &DataTable::showContextMenu);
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
    clear->setToolTip(QStringLiteral("Clear Table"));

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
