#pragma once
// "Logged Data" tab: a read-only table of readings logged on demand, with save and clear
// buttons. The table keeps its rows (append, copy, delete, clear, the rows to save); MainWindow's
// handlers decide when, ask the questions and write the files. GUI thread only.
#include "gui/VelmorWidgets.h"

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
    // The table never has fewer rows than this; more appear only as logging reaches the end.
    static constexpr int kMinimumRows = 15;

    explicit DataTable(QWidget* parent = nullptr);

    // The logged rows are rows 0 to loggedRows() - 1, without gaps: rows are only appended after
    // them and removed whole.
    int loggedRows() const { return m_loggedRows; }
    // Puts the texts into the row after the logged ones, adding a row when the table is full.
    void appendRow(const QStringList& texts);
    bool hasSelection() const;
    // The first selected range's texts, a tab between cells (nothing for an empty cell), each
    // row ending with a newline.
    QString selectionText() const;
    // Removes the rows of the first selected range; the logged ones among them no longer count.
    // Empty rows are added back up to kMinimumRows.
    void deleteSelectedRows();
    // Empties every cell and goes back to kMinimumRows rows; the titles stay.
    void clearRows();
    // The titles, then the texts of each logged row: what a save writes.
    QList<QStringList> textRows() const;

    QStringList headers;
    // The actions belong to no visible widget, so their shortcuts are hints shown in the menu;
    // the keys themselves reach MainWindow's key handler.
    QAction* copyAction;
    QAction* deleteAction;
    QPointer<QMenu> menu; // the context menu last shown

    // Width the widest logged time stamp needs in the time column (at least the default form).
    int timeColumnMinimum() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showContextMenu(const QPoint& pos);
    // A seventh of the header's width, at least timeColumnMinimum().
    void fitTimeColumn();

    int m_loggedRows = 0;
    QString m_widestTime; // the longest time text logged since the table was last cleared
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
