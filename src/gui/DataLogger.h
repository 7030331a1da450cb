#pragma once
// "Logged Data" tab: a read-only table of readings logged on demand, with save and clear
// buttons. The tab only presents; MainWindow's handlers log, copy, delete, clear and save.
// GUI thread only.
#include "VelmorWidgets.h"

#include <QPointer>
#include <QStringList>
#include <QTableWidget>
#include <QWidget>

class QAction;
class QMenu;

class DataTable : public QTableWidget
{
    Q_OBJECT
public:
    explicit DataTable(QWidget* parent = nullptr);

    QStringList headers;
    // The actions belong to no visible widget, so their shortcuts are hints shown in the menu;
    // the keys themselves reach MainWindow's key handler.
    QAction* copyAction;
    QAction* deleteAction;
    QPointer<QMenu> menu; // the context menu last shown

    // Width a logged time stamp needs in the time column.
    int timeColumnMinimum() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showContextMenu(const QPoint& pos);
    // A seventh of the header's width, at least timeColumnMinimum().
    void fitTimeColumn();
};

class DataLoggerUI : public QWidget
{
    Q_OBJECT
public:
    explicit DataLoggerUI(QWidget* parent = nullptr);

    // Enabled once a row is logged; disabled when the table is empty again.
    void turnOn();
    void turnOff();

    DataTable* table;
    LargeSaveButton* save;
    LargeDeleteButton* clear;
};
