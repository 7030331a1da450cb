<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>ComplianceIndicator</name>
    <message>
        <source> in compliance</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ConnectionBar</name>
    <message>
        <source>Connected SMUs</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Options…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>How data files are written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search for connected systems</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resets all settings on the system, then closes and reopens the connection.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DataFiles</name>
    <message>
        <source>Streaming to</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DataLoggerUI</name>
    <message>
        <source>Clear Table</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DataTable</name>
    <message>
        <source>Copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Row</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ErrorDialog</name>
    <message>
        <source>%1 Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has encountered an unexpected error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It has been logged in %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It could not be logged in %1: %2.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>IVControlBox</name>
    <message>
        <source>Measure</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>IVCurveUI</name>
    <message>
        <source>Clear Plot?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to remove all data from the plot?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename Curve</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>IVGraph</name>
    <message>
        <source>+%1 more</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Top Left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Top Right</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bottom Left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bottom Right</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Beside the Plot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voltage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log |I|</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Plot %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>|Current|</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Legend</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>IVSaveBox</name>
    <message>
        <source>Clear Plot</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>IVSession</name>
    <message>
        <source>1 point</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 points</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> in %1 curves</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, about %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>curve %1/%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sweeping </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>about </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>kept %1 of %2 points</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (%1 of %2 curves)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sweep cancelled: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancelled: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancelled: %1/%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sweep done: %1 in %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Done: %1 in %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Done: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Done</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>IVSettingsBox</name>
    <message>
        <source>On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Step</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Points</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Step: add the step from the start (the end is measured when the steps land on it); Points: that many points, both ends included; Log: that many points per decade between two ends of one sign</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> points</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Points: the number of points, both ends included</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> / decade</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log: the number of points per decade</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Secondary end (V)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Secondary step (V). Not 0: one curve for each secondary voltage from &quot;Secondary Voltage&quot; to &quot;Secondary end&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Voltage (V)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>End Voltage (V)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voltage Step (V)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voltage Settle Time (s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hysteresis I-V</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Secondary Voltage (V)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Spacing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Secondary end, step (V)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>IVSystemBox</name>
    <message>
        <source>Voltage Source</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current Range</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Samples per Point</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ImageSizeDialog</name>
    <message>
        <source>Image Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Plot Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pixel Scale (PNG)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LargeSaveButton</name>
    <message>
        <source>Save Data</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LivePlotUI</name>
    <message>
        <source>Sample</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time before newest reading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voltage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear Plots</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause Plots</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resume Plots</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time (s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset statistics</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The legends&apos; statistics start again from the next readings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No data to save</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainUI</name>
    <message>
        <source>Front Panel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data Plots</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Logged Data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IV Curve</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Exit?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Measurement is still running, are you sure you want to exit?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save and Exit?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is unsaved data, do you want to save before exiting?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save IV Data and Exit?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There are IV curves that have not been exported, do you want to save them before exiting?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting to the System...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not connect, please check the connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resetting system...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Closing connection...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error communicating with the SMU.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Every output was switched off.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> The outputs could not be switched off.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not communicate with the system</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not safetly disconnect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not reset the system</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reconnected at %1; polling goes on</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CSV (Comma delimited) (*.csv);;Text (Tab delimited) (*.txt)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error, unable to save data: permission was denied</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Rows?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to delete the selected rows?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear Table?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to remove all data from the table?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error, unable to save data: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data saved to</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saving...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saving cancelled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Streaming to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stream stopped: %1 rows in %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> and 1 later file, the last %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> and %1 later files, the last %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No IV data to save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save IV Data</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>OptionsDialog</name>
    <message>
        <source>Add sample time to saved live plots</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write a metadata file beside each data file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reconnect after a lost link, for up to</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Always use English (from the next start)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Options</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clock time, as the files have always had it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ISO 8601 with milliseconds and zone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The time written in each row of the logged table and of the live data stream</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A first column &quot;Time (s)&quot; in the file of the Data Plots&apos; save button: seconds since its first sample</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Beside data.csv, data.csv.json: the program, the time, the instrument, the channels&apos; settings and the columns</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When the instrument stops answering, keep the stream open and try again; go on only if every channel is still on with its settings. Nothing is switched on by itself.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> minutes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>As fast as the instrument answers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>How often the live readings are taken while channels are on; each one still reaches the displays, the plots and the live data file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> hours</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>never</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The live data stream goes on in a new file named with its start time, data-20261216-184002.csv beside data.csv, each with its header and metadata file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time stamps:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Readings per second:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start a new stream file every:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>or when it holds:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The window&apos;s texts in English whatever the system&apos;s language. The program reads this when it starts.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PlotImage</name>
    <message>
        <source>the SVG file could not be started</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the PDF file could not be started</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PNG Image (*.png);;SVG Image (*.svg);;PDF Document (*.pdf)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a .png, .svg or .pdf file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>there is nothing to draw</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ReadingStats</name>
    <message>
        <source>%1: mean %2, standard deviation %3, minimum %4, maximum %5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it was switched on</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, the last %2 readings plotted since %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voltage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>V/I (mean voltage / mean current): </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Power (mean voltage × mean current): </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SMUDisplay</name>
    <message>
        <source>Set Voltage (V)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current Range</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Samples per Point</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voltage Limit (V)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current Limit (mA)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current Limit (㯊)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SMULegend</name>
    <message>
        <source> Voltage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Current</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set Voltage (V)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current Range</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SystemSettings</name>
    <message>
        <source>Fan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SMU Lights</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shutter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log Data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Live Data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file cannot change while Save Live Data is on</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CSV (Comma delimited) (*.csv)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>VersionBar</name>
    <message>
        <source>Hardware Version: -.-.-</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Firmware Version: -.-.-</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MAC Address:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hardware Version: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Firmware Version: </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>VsenseDisplay</name>
    <message>
        <source>Samples per Point</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WhitePlot</name>
    <message>
        <source>Save Image…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saving cancelled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error, unable to save image: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image saved</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
