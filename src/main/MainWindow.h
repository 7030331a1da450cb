#pragma once
// MainWindow: the one controller. It owns the main layout, the instrument model, the live
// acquisition loop and the IV engine, connects the views' signals to its handlers and the
// engines' signals to the views. Every handler runs on the GUI thread; the loop and the sweep
// report here by queued signals only. The handlers live in one file per job: MainWindow.cpp
// (construction, frame, message line), MainWindowConnection.cpp, MainWindowChannels.cpp,
// MainWindowData.cpp, MainWindowIV.cpp.
#include "main/DataFiles.h"
#include "main/LiveStream.h"
#include "main/Prompts.h"
#include "submodules/Metadata.h"
#include "submodules/Records.h"
#include "util/SaveLoadData.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMap>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MainUI;
class RefreshCoalescer;
class ComplianceIndicator;
class IVSession;
class DataTable;
class Q410;
class UpdateDisplays;
struct LoopEnd;
class IVMeasurement;
struct IVProgress;
class QClipboard;
class QCloseEvent;
class QKeyEvent;
class QSettings;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Builds the window, searches once for instruments and shows itself. `prompts` answers the
    // questions and file choices; null means the real message boxes and file dialogs.
    explicit MainWindow(std::unique_ptr<Prompts> prompts = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The fifteen preparation stages that the splash screen counts, in the order of the layers.
    static std::vector<std::function<void()>> preparationStages();

    QPoint centreWindow() const;
    void writeWindowConfig();
    void readWindowConfig();
    Prompts& prompts() { return *m_prompts; }

    // --- connection and channel control ---
    void updateAddresses();
    void systemConn();
    // Disconnect ("disconnect") and Reset ("reset"): the connection's end, as endConnection.
    void closeConn(const QString& option);
    // The one way a connection ends (Disconnect, Reset, every way of closing the window, a
    // signal, a link that failed): the controls that send commands are disabled at once, the
    // loop drops what waits and refuses what comes, makes one switch-off attempt after the pass
    // under way, and loopEnded says what happened. A sweep under way is stopped first (it
    // switches its SMUs off). `exit`: the window closes once the instrument is off. Only the
    // first call of a connection counts (a later `exit` is kept).
    void endConnection(const QString& option, bool exit = false);
    // The loop's report of its one close: the interface follows what was done.
    void loopEnded(const LoopEnd& end);
    void systemReset();
    void systemDis();
    // A pass or an operation failed: the connection is ending (the controls are disabled at
    // once); loopEnded finishes it.
    void communicationError();
    // An exchange of the GUI thread's own (the loop idle) failed: as a failed pass.
    void linkFailed(const QString& failure);
    // The loop lost the link and reaches for the instrument again (Options): the message line
    // says so; a gap found again goes into the stream's metadata; why it gave up is what the
    // failure that follows shows.
    void linkReconnecting(const QString& message);
    void linkReconnected(const LinkGap& gap);
    void linkGone(const QString& message);
    // A connection is ending: nothing more is sent for the user.
    bool closing() const { return m_ending.has_value(); }
    void setSMU(const QString& channel);
    void setVsense(const QString& channel);
    void fanClicked(bool checked);
    void SMULightsClicked(bool checked);
    void shutterClicked(bool checked);
    void settingChanged(const QString& channel, const QString& setting);
    void ilimitRange(const QString& channel, int range);
    // Shows the compliance of an SMU; nothing is sent to the instrument.
    void complianceReached(const QString& channel);
    void errorMessage(const QString& message = QString());
    // For a request to end that cannot be asked about (the system's SIGTERM, SIGHUP, SIGINT):
    // what "Exit?" answered Yes does. A sweep is stopped (it switches its SMUs off), the
    // instrument's switch-off block runs (handed to the loop, which is waited for), and the
    // placement is stored. Link errors are ignored. Returns when the instrument is off; the
    // caller then quits.
    void shutDown();
    void messageTimeout();

    // --- readings, logged data ---
    void displayResults(const QString& channel, const Reading& reading);
    void resetDisplay(const QString& channel, const QString& text = QStringLiteral("---.---"));
    void recordReading();
    void copyTableData();
    void deleteTableRow();
    void clearTableData();
    bool saveTableData();
    void savePlotData(const QVector<QVector<double>>& rows);
    void dataStream(const LiveRow& row);
    // "Save Live Data" switched: the stream started or stopped, said on the message line.
    void streamToggled(bool on);

    // --- IV ---
    void startIVMeasure();
    void writeIVConfig(const IVSettings& settings);
    void readIVConfig();
    void stopIVMeasure();
    void ivError(const QString& message);
    void updateIVPlot(const IVResult& points);
    void storeIVResult(const IVResult& result);
    void IVFinished();
    void clearIVPlot();
    // The IV view removed or renamed the finished curve at `index`: its result follows.
    void removeIVResult(int index);
    void renameIVResult(int index, const QString& name);
    // Returns whether the kept results were written.
    bool saveIVData();
    // Sweeps finished since the last export or clear: closing asks before they are lost.
    bool ivUnexported() const { return m_ivUnexported; }
    // A curve of the sweep begins: the first was made at the start; a family's next ones here.
    void startIVCurve(int index, const QString& name);
    // "Sweeping 5/15, curve 1/3 (V2 = 0.50 V), about 12 s left" on the message line, shortened
    // to what its width holds.
    void showIVProgress(const IVProgress& progress);
    // Whether a text fits the message line at its width now.
    std::function<bool(const QString&)> fitsMessageLine() const;
    // How many points the IV settings give and about how long they take, or why they cannot
    // be swept, under the settings box.
    void showIVPlan();

    // --- the files' options and metadata files (MainWindowMetadata.cpp) ---
    // Opens the options dialog (time stamps, metadata files, readings per second); it stores the
    // choices on OK, and a new pace goes to the loop at once.
    void showOptions();
    using DataFile = DataFiles::Kind;

    // Members named as the controller's design names them.
    QString title;
    MainUI* main_ui = nullptr;
    int precision = 6;
    QThreadPool threadpool;
    QClipboard* clip = nullptr;
    DataTable* table = nullptr; // the logged readings, with their count (`currentrow`)
    QString defaultpath;
    QTimer messageReset;
    std::unique_ptr<UpdateDisplays> measure;
    IVMeasurement* iv_model = nullptr;
    QVector<IVResult> iv_data_list;
    std::unique_ptr<Q410> q410conn;

    bool loopRunning() const;
    bool inCompliance(const QString& channel) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void initUI();
    void connectSignals();
    // What a connection reads from the instrument before the views are switched on.
    struct InstrumentState {
        StartUpSnapshot snapshot;
        QString version;
        QString mac;
    };
    void keepIVSelections();
    void makeModel(const QString& address);
    // Throws on a broken link or a reply that makes no sense; sets `precision`.
    InstrumentState readInstrument();
    void showConnected(const InstrumentState& state);
    void makeLoop();
    void startLoop();
    // Runs a model operation through the loop: at the top of its next pass, a run started for
    // it while the loop is idle (channel switches and settings: the window never waits on the
    // instrument); or, for the system toggles, at once on this thread while the loop is idle.
    // Nothing while the connection is ending. A failure ends the connection as a broken link.
    enum class When { OnLoop, AtOnceWhileIdle };
    void perform(std::function<void(Q410&)> op, When when = When::OnLoop);
    void runSystemToggle(std::function<void(Q410&)> op);
    bool saveRows(const util::Table& rows, const QString& name, DataFile kind);
    // Writes the metadata file beside a data file just written, unless the user turned them off.
    // Returns why it could not be written; nothing when it was or is not wanted.
    std::optional<QString> writeMetadata(const QString& path, DataFile kind,
                                         const util::Row& header);
    // After each row of the live data stream: the metadata file at the first row of a start.
    void streamRowWritten(const QString& path, const LiveRow& row);
    // The stream's file had no rows for a while (the link lost and found again).
    void streamGap(const QString& path, const LinkGap& gap);
    // What the metadata files say of the instrument, kept after a disconnection: the data of
    // the table and the IV curves still came from it.
    void rememberInstrument(const InstrumentState& state);
    // What the window shows now, for a metadata file of `kind`.
    DataFiles::Now filesNow(DataFile kind) const;
    void dropModel();
    // The close of endConnection, once no sweep runs: handed to the loop (started if idle).
    void proceedClose();
    // The controls that send commands (front panel, system box, IV Measure), at once.
    void disableCommands();
    // Asks to save what closing would lose: nothing when the window stays open, else whether
    // something was saved.
    std::optional<bool> askToSaveBeforeClose(bool unsavedTable, bool unsavedIV);
    void clearCompliance(const QString& channel);
    void setUnsaved(bool unsaved);
    // The save dialogs' folder and the live data file of the last run; kept as they change.
    void restoreDataPaths();
    // A question with Yes and No, default No; true only for Yes.
    bool confirm(const QString& title, const QString& text);
    void applyIVSelections();
    // The sweep itself, once the loop has switched the live channels off.
    void beginSweep(const IVSettings& settings);
    // A new current range: the limit box re-scaled, and for a channel that is on, the range and
    // then the limit sent.
    void rangeChanged(const QString& channel, bool on);
    // The model read a channel's range (`rangechanged`): the limit box takes its scale unless it
    // has it already.
    void rangeReported(const QString& channel, int range);
    // The value the view shows for a setting; none for a setting the instrument does not take.
    std::optional<double> settingValue(const QString& channel, const QString& setting) const;
    // Asks for a save file name; empty when cancelled. Adds the chosen type's suffix when the
    // name has none.
    QString askSaveName(const QString& caption);

    std::unique_ptr<Prompts> m_prompts;
    // Readouts and plots redraw at most ~30 times a second, always with the newest data.
    RefreshCoalescer* m_refresh = nullptr;
    QString m_address; // of the model, kept for the reset command after the model is gone
    int m_port = 8888;
    // The connection's end under way, from endConnection until the interface is off.
    struct Ending {
        QString option;
        bool exit = false;       // close the window afterwards
        bool afterSweep = false; // waits for a sweep to stop first
    };
    std::optional<Ending> m_ending;
    std::optional<IVSettings> m_sweepDue; // Measure pressed; starts once the live channels are off
    bool m_sweeping = false;              // a sweep runs (until IVFinished)
    bool m_exitReady = false;             // the instrument is off: the window may close
    std::unique_ptr<ComplianceIndicator> m_compliance;
    // The program is setting the views (filling them from the instrument's state, re-scaling a
    // limit box): what they emit then is no user's edit, and the handlers send nothing.
    bool m_settingViews = false;
    bool m_ivListsFilled = false;
    int m_ivSource = -1; // the user's last choices in the IV lists (-1: from the store)
    int m_ivRange = -1;
    bool m_ivUnexported = false;
    // The sweeps' plan line, progress and closing messages.
    std::unique_ptr<IVSession> m_ivSession;
    void connectIVProgress();
    void reportIVEnd();
    LiveStream m_liveStream;
    // The metadata files: the instrument they name, the stream's starts.
    DataFiles m_files;
    QString m_linkGone;     // why reconnecting gave up, shown instead of the bare failure
    QDateTime m_shownClock; // when the newest reading on the readouts was measured
    // While a live plot with its time column is saved: its first row's pass, for the metadata.
    std::optional<QDateTime> m_plotTimeOrigin;
};
