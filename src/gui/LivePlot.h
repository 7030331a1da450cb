#pragma once
// "Data Plots" tab: rolling plots of the latest readings and one legend per channel that repeats
// the channel's switch (and, for an SMU, its set voltage and range). Draws what the acquisition
// loop hands over; never talks to the instrument. GUI thread only.
#include "gui/ReadingStats.h"
#include "gui/VelmorWidgets.h"
#include "instrument/Firmware.h" // the board types
#include "submodules/Records.h"

#include <QDateTime>
#include <QGroupBox>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

class QAction;
class QActionGroup;
class QCheckBox;
class QLabel;

// Save payload: one row per sample, oldest first, six values per row in the logged-data table's
// column order without "Time".
using PlotRows = QVector<QVector<double>>;

// The times of a save's rows, for a file that shows them: each row's pass in seconds after the
// first stamped row's pass (NaN for a row without a stamp), and the local time of that pass
// (invalid when unknown). Empty `seconds`: the buffers carried no stamps.
struct PlotTimes {
    QVector<double> seconds;
    QDateTime origin;
};

class SMULegend : public LegendBox
{
    Q_OBJECT
public:
    explicit SMULegend(const QString& label = QStringLiteral("SMU 1"), QWidget* parent = nullptr);

    void initialise(const SMUSnapshot& settings, const QString& board = instrument::kFullBoard);
    void deviceOn(bool status = true);
    // Stands in for the legend's enabling: the controls of a channel the board lacks stay off.
    // Named so that it does not hide QWidget::setEnabled.
    void setLegendEnabled(bool enabled = true);
    // The numbers beside the rows; the tooltip carries them whether shown or not.
    void showStats(const StatsText& text);
    void setStatsShown(bool shown);

    QString smu;
    QCheckBox* voltcheck;
    QCheckBox* currentcheck;
    ImageLabel* icon;
    SmallDeviceButton* togglebtn;
    QLabel* volt_label;
    LargeVoltSpinBox* voltspin;
    QLabel* range_label;
    LargeRangeComboBox* rangebox;
    // The statistics of the plotted readings while the channel is on (StatsText), beside the
    // rows of the voltage box, the current box, the set voltage and the range; as wide as the
    // widest text of the readings' digits (LivePlotUI::setPrecision).
    QLabel* voltstats;
    QLabel* currentstats;
    QLabel* ratiostats;
    QLabel* powerstats;

private:
    bool m_present = true; // false while connected to a board without this channel
};

class VsenseLegend : public LegendBox
{
    Q_OBJECT
public:
    explicit VsenseLegend(const QString& label = QStringLiteral("Vsense 1"),
                          QWidget* parent = nullptr);

    void initialise(const VsenseSnapshot& settings, const QString& board = instrument::kFullBoard);
    void deviceOn(bool status = true);
    void setLegendEnabled(bool enabled = true);
    void showStats(const StatsText& text);
    void setStatsShown(bool shown);

    QString vsense;
    QCheckBox* voltcheck;
    ImageLabel* volticon;
    SmallDeviceButton* togglebtn;
    QLabel* voltstats; // the statistics, in the rest of the row

private:
    bool m_present = true;
};

class LivePlotUI : public QGroupBox
{
    Q_OBJECT
public:
    explicit LivePlotUI(QWidget* parent = nullptr);

    // What the plots' x axes show: the sample number 1 to n (the default), or the time of each
    // pass in seconds before the newest one (negative to 0). Chosen from the plots' context
    // menu and kept in the settings store.
    enum class XAxis { Sample, Time };
    XAxis xAxisKind() const { return m_xAxis; }
    // Redraws what is shown on the new axis and remembers the choice.
    void setXAxis(XAxis kind);

    void turnOn(const SMUSnapshot& smu1Settings, const SMUSnapshot& smu2Settings,
                const VsenseSnapshot& vsense1Settings, const VsenseSnapshot& vsense2Settings,
                const QString& board = instrument::kFullBoard);
    void turnOff();
    // The readings' digits as the front panel shows them (the instrument's precision): the
    // legends' means are written with them. 6 until set.
    void setPrecision(int digits);
    // The statistics of `channel` start again from now, if they run (the channel is on): the
    // controller calls this when the channel's set voltage, range or samples change, so that
    // one run never mixes two settings. The context menu's "Reset statistics" does it for every
    // channel.
    void resetStats(const QString& channel);
    void resetAllStats();
    // The view's own enabling (pause/resume/clear and the legends' channel controls); the group
    // box itself, the curve check boxes and the save button are left alone.
    void setPlotEnabled(bool enabled = true);
    void deviceOn(const QString& channel = channels::kSmu1, bool status = false);
    void setOldVersionRanges();
    void setNewVersionRanges();

    // Gives the curves the map unless paused, and redraws them while the view is visible; a
    // hidden view (another tab is shown) redraws once when it is shown again. Each buffer
    // arrives as its own copy, so it is one consistent snapshot even while the loop appends.
    // The legends' statistics follow the curves; the controller calls this at the readouts'
    // rate (RefreshCoalescer), not once per pass.
    void updatePlot(const PlotBuffers& buffers);
    // Emits `savedata` with what the curves were given; `savedTimes` then holds those rows' times.
    void getData();
    const PlotTimes& savedTimes() const { return m_savedTimes; }
    void clearPlots();
    void pauseClicked();
    void resumeClicked();

    void addSMU1Volt(int state = 0);
    void addSMU1Current(int state = 0);
    void addSMU2Volt(int state = 0);
    void addSMU2Current(int state = 0);
    void addVsense1(int state = 0);
    void addVsense2(int state = 0);

    WhitePlot* voltgraph;
    WhitePlot* currentgraph;
    BlueCurve* smu1volt;
    BlueCurve* smu1current;
    OrangeCurve* smu2volt;
    OrangeCurve* smu2current;
    GreenCurve* vs1volt;
    RedCurve* vs2volt;
    bool pause = false;
    LargeIconButton* pausebtn;
    LargeIconButton* resumebtn;
    LargeSaveButton* savebtn;
    LargeDeleteButton* clearbtn;
    SMULegend* smu1;
    SMULegend* smu2;
    VsenseLegend* vsense1;
    VsenseLegend* vsense2;
    // The plots' context-menu entries "Sample" and "Time (s)", one checked.
    QActionGroup* xAxisGroup;
    QAction* sampleAxisAction;
    QAction* timeAxisAction;
    // The plots' context-menu entry "Reset statistics" (resetAllStats).
    QAction* resetStatsAction;

signals:
    void savedata(const PlotRows& rows);
    void errorsig(const QString& message);

protected:
    void showEvent(QShowEvent* event) override;
    // Shows the legends' numbers while the plots keep room beside them.
    void resizeEvent(QResizeEvent* event) override;

private:
    // Replots both plots while visible; otherwise remembers that the picture is out of date.
    // `now`: replotted at once, so the plots reach the screen in the same update as the
    // legends' new numbers; otherwise at the next turn of the event loop, once for all the
    // calls made in this one.
    void redraw(bool now = false);
    // Gives the curves the newest buffers that arrived while the view was hidden.
    void applyPending();
    void setCurves(const PlotBuffers& buffers);
    void drawCurves();
    void showStats();
    void applyXAxis();

    XAxis m_xAxis = XAxis::Sample;
    bool m_statsShown = true;
    // The buffers the curves were last given: the axis can be changed without new data, and a
    // save returns every value whatever the axis (a value without a stamp has no place on the
    // time axis).
    PlotBuffers m_drawn;
    const QVector<double> m_noTimes; // the time axis of a map without stamps: nothing to draw
    // Channel -> when it was last switched on or its statistics reset; the statistics take only
    // the passes stamped after it (the monotonic time), not the zeros the loop fed while the
    // channel was off nor the readings of an earlier setting. The tooltip names the clock time.
    QMap<QString, PassStamp> m_onSince;
    int m_precision = 6;
    PlotTimes m_savedTimes;
    bool m_stale = false; // the curves changed while the view was hidden
    // While hidden only the newest buffers are kept: turning them into curves after every
    // pass was most of the GUI thread's work while another tab is in front.
    std::optional<PlotBuffers> m_pending;
};
