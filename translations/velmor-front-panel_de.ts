<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>ComplianceIndicator</name>
    <message>
        <source> in compliance</source>
        <translation> in Begrenzung</translation>
    </message>
</context>
<context>
    <name>ConnectionBar</name>
    <message>
        <source>Connected SMUs</source>
        <translation>Verbundene SMUs</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Zurücksetzen</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>Options…</source>
        <translation>Optionen…</translation>
    </message>
    <message>
        <source>How data files are written</source>
        <translation>Wie Datendateien geschrieben werden</translation>
    </message>
    <message>
        <source>Search for connected systems</source>
        <translation>Nach verbundenen Systemen suchen</translation>
    </message>
    <message>
        <source>Resets all settings on the system, then closes and reopens the connection.</source>
        <translation>Setzt alle Einstellungen des Systems zurück, schließt dann die Verbindung und öffnet sie neu.</translation>
    </message>
</context>
<context>
    <name>DataFiles</name>
    <message>
        <source>Streaming to</source>
        <translation>Aufzeichnung nach</translation>
    </message>
</context>
<context>
    <name>DataLoggerUI</name>
    <message>
        <source>Clear Table</source>
        <translation>Tabelle leeren</translation>
    </message>
</context>
<context>
    <name>DataTable</name>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Delete Row</source>
        <translation>Zeile löschen</translation>
    </message>
</context>
<context>
    <name>ErrorDialog</name>
    <message>
        <source>%1 Error</source>
        <translation>%1 – Fehler</translation>
    </message>
    <message>
        <source>%1 has encountered an unexpected error.</source>
        <translation>In %1 ist ein unerwarteter Fehler aufgetreten.</translation>
    </message>
    <message>
        <source>It has been logged in %1.</source>
        <translation>Er wurde in %1 protokolliert.</translation>
    </message>
    <message>
        <source>It could not be logged in %1: %2.</source>
        <translation>Er konnte nicht in %1 protokolliert werden: %2.</translation>
    </message>
</context>
<context>
    <name>FrontPanel</name>
    <message>
        <source>no reading</source>
        <translation>kein Messwert</translation>
    </message>
    <message>
        <source>%1 switch</source>
        <translation>%1 Schalter</translation>
    </message>
    <message>
        <source>%1 voltage</source>
        <translation>%1 Spannung</translation>
    </message>
    <message>
        <source>%1 current</source>
        <translation>%1 Strom</translation>
    </message>
</context>
<context>
    <name>IVControlBox</name>
    <message>
        <source>Measure</source>
        <translation>Messen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>IVCurveUI</name>
    <message>
        <source>Clear Plot?</source>
        <translation>Diagramm leeren?</translation>
    </message>
    <message>
        <source>Are you sure you want to remove all data from the plot?</source>
        <translation>Sollen wirklich alle Daten aus dem Diagramm entfernt werden?</translation>
    </message>
    <message>
        <source>Rename Curve</source>
        <translation>Kurve umbenennen</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
</context>
<context>
    <name>IVGraph</name>
    <message>
        <source>+%1 more</source>
        <translation>+%1 weitere</translation>
    </message>
    <message>
        <source>Top Left</source>
        <translation>Oben links</translation>
    </message>
    <message>
        <source>Top Right</source>
        <translation>Oben rechts</translation>
    </message>
    <message>
        <source>Bottom Left</source>
        <translation>Unten links</translation>
    </message>
    <message>
        <source>Bottom Right</source>
        <translation>Unten rechts</translation>
    </message>
    <message>
        <source>Beside the Plot</source>
        <translation>Neben dem Diagramm</translation>
    </message>
    <message>
        <source>Voltage</source>
        <translation>Spannung</translation>
    </message>
    <message>
        <source>Current</source>
        <translation>Strom</translation>
    </message>
    <message>
        <source>Log |I|</source>
        <translation>Log |I|</translation>
    </message>
    <message>
        <source>Plot %1</source>
        <translation>Kurve %1</translation>
    </message>
    <message>
        <source>|Current|</source>
        <translation>|Strom|</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>Ausblenden</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Einblenden</translation>
    </message>
    <message>
        <source>Rename…</source>
        <translation>Umbenennen…</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Legend</source>
        <translation>Legende</translation>
    </message>
</context>
<context>
    <name>IVSaveBox</name>
    <message>
        <source>Clear Plot</source>
        <translation>Diagramm leeren</translation>
    </message>
</context>
<context>
    <name>IVSession</name>
    <message>
        <source>1 point</source>
        <translation>1 Punkt</translation>
    </message>
    <message>
        <source>%1 points</source>
        <translation>%1 Punkte</translation>
    </message>
    <message>
        <source> in %1 curves</source>
        <translation> in %1 Kurven</translation>
    </message>
    <message>
        <source>, about %1</source>
        <translation>, etwa %1</translation>
    </message>
    <message>
        <source>curve %1/%2</source>
        <translation>Kurve %1/%2</translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation>noch %1</translation>
    </message>
    <message>
        <source>Sweeping </source>
        <translation>Messung läuft </translation>
    </message>
    <message>
        <source>about </source>
        <translation>etwa </translation>
    </message>
    <message>
        <source>kept %1 of %2 points</source>
        <translation>%1 von %2 Punkten behalten</translation>
    </message>
    <message>
        <source> (%1 of %2 curves)</source>
        <translation> (%1 von %2 Kurven)</translation>
    </message>
    <message>
        <source>Sweep cancelled: </source>
        <translation>Messung abgebrochen: </translation>
    </message>
    <message>
        <source>Cancelled: </source>
        <translation>Abgebrochen: </translation>
    </message>
    <message>
        <source>Cancelled: %1/%2</source>
        <translation>Abgebrochen: %1/%2</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Abgebrochen</translation>
    </message>
    <message>
        <source>Sweep done: %1 in %2</source>
        <translation>Messung fertig: %1 in %2</translation>
    </message>
    <message>
        <source>Done: %1 in %2</source>
        <translation>Fertig: %1 in %2</translation>
    </message>
    <message>
        <source>Done: %1</source>
        <translation>Fertig: %1</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
</context>
<context>
    <name>IVSettingsBox</name>
    <message>
        <source>On</source>
        <translation>Ein</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Aus</translation>
    </message>
    <message>
        <source>Step</source>
        <translation>Schritt</translation>
    </message>
    <message>
        <source>Points</source>
        <translation>Punkte</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>Step: add the step from the start (the end is measured when the steps land on it); Points: that many points, both ends included; Log: that many points per decade between two ends of one sign</source>
        <translation>Schritt: vom Start an um die Schrittweite weiter (das Ende wird gemessen, wenn die Schritte es treffen); Punkte: so viele Punkte, beide Enden eingeschlossen; Log: so viele Punkte je Dekade zwischen zwei Enden gleichen Vorzeichens</translation>
    </message>
    <message>
        <source> points</source>
        <translation> Punkte</translation>
    </message>
    <message>
        <source>Points: the number of points, both ends included</source>
        <translation>Punkte: die Anzahl der Punkte, beide Enden eingeschlossen</translation>
    </message>
    <message>
        <source> / decade</source>
        <translation> / Dekade</translation>
    </message>
    <message>
        <source>Log: the number of points per decade</source>
        <translation>Log: die Anzahl der Punkte je Dekade</translation>
    </message>
    <message>
        <source>Secondary end (V)</source>
        <translation>Sekundäres Ende (V)</translation>
    </message>
    <message>
        <source>Secondary step (V). Not 0: one curve for each secondary voltage from &quot;Secondary Voltage&quot; to &quot;Secondary end&quot;</source>
        <translation>Sekundäre Schrittweite (V). Nicht 0: eine Kurve für jede Sekundärspannung von „Sekundärspannung“ bis „Sekundäres Ende“</translation>
    </message>
    <message>
        <source>Start Voltage (V)</source>
        <translation>Startspannung (V)</translation>
    </message>
    <message>
        <source>End Voltage (V)</source>
        <translation>Endspannung (V)</translation>
    </message>
    <message>
        <source>Voltage Step (V)</source>
        <translation>Spannungsschritt (V)</translation>
    </message>
    <message>
        <source>Voltage Settle Time (s)</source>
        <translation>Einschwingzeit (s)</translation>
    </message>
    <message>
        <source>Hysteresis I-V</source>
        <translation>Hysterese I-V</translation>
    </message>
    <message>
        <source>Secondary Voltage (V)</source>
        <translation>Sekundärspannung (V)</translation>
    </message>
    <message>
        <source>Spacing</source>
        <translation>Verteilung</translation>
    </message>
    <message>
        <source>Secondary end, step (V)</source>
        <translation>Sekundär: Ende, Schritt (V)</translation>
    </message>
</context>
<context>
    <name>IVSystemBox</name>
    <message>
        <source>Voltage Source</source>
        <translation>Spannungsquelle</translation>
    </message>
    <message>
        <source>Current Range</source>
        <translation>Strombereich</translation>
    </message>
    <message>
        <source>Samples per Point</source>
        <translation>Samples pro Punkt</translation>
    </message>
</context>
<context>
    <name>LargeSaveButton</name>
    <message>
        <source>Save Data</source>
        <translation>Daten speichern</translation>
    </message>
</context>
<context>
    <name>LivePlotUI</name>
    <message>
        <source>Sample</source>
        <translation>Messwert</translation>
    </message>
    <message>
        <source>Time before newest reading</source>
        <translation>Zeit vor dem neuesten Messwert</translation>
    </message>
    <message>
        <source>Voltage</source>
        <translation>Spannung</translation>
    </message>
    <message>
        <source>Current</source>
        <translation>Strom</translation>
    </message>
    <message>
        <source>Clear Plots</source>
        <translation>Diagramme leeren</translation>
    </message>
    <message>
        <source>Pause Plots</source>
        <translation>Diagramme anhalten</translation>
    </message>
    <message>
        <source>Resume Plots</source>
        <translation>Diagramme fortsetzen</translation>
    </message>
    <message>
        <source>Time (s)</source>
        <translation>Zeit (s)</translation>
    </message>
    <message>
        <source>Reset statistics</source>
        <translation>Statistik zurücksetzen</translation>
    </message>
    <message>
        <source>The legends&apos; statistics start again from the next readings</source>
        <translation>Die Statistik der Legenden beginnt mit den nächsten Messwerten neu</translation>
    </message>
    <message>
        <source>No data to save</source>
        <translation>Keine Daten zum Speichern</translation>
    </message>
</context>
<context>
    <name>MainUI</name>
    <message>
        <source>Front Panel</source>
        <translation>Frontplatte</translation>
    </message>
    <message>
        <source>Data Plots</source>
        <translation>Diagramme</translation>
    </message>
    <message>
        <source>Logged Data</source>
        <translation>Protokollierte Daten</translation>
    </message>
    <message>
        <source>IV Curve</source>
        <translation>IV-Kennlinie</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Exit?</source>
        <translation>Beenden?</translation>
    </message>
    <message>
        <source>Measurement is still running, are you sure you want to exit?</source>
        <translation>Die Messung läuft noch. Wirklich beenden?</translation>
    </message>
    <message>
        <source>Save and Exit?</source>
        <translation>Speichern und beenden?</translation>
    </message>
    <message>
        <source>There is unsaved data, do you want to save before exiting?</source>
        <translation>Es gibt ungespeicherte Daten. Vor dem Beenden speichern?</translation>
    </message>
    <message>
        <source>Save IV Data and Exit?</source>
        <translation>IV-Daten speichern und beenden?</translation>
    </message>
    <message>
        <source>There are IV curves that have not been exported, do you want to save them before exiting?</source>
        <translation>Es gibt nicht exportierte IV-Kennlinien. Vor dem Beenden speichern?</translation>
    </message>
    <message>
        <source>Connecting to the System...</source>
        <translation>Verbindung mit dem System wird hergestellt …</translation>
    </message>
    <message>
        <source>Could not connect, please check the connection</source>
        <translation>Keine Verbindung möglich, bitte die Verbindung prüfen</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Verbunden</translation>
    </message>
    <message>
        <source>Resetting system...</source>
        <translation>System wird zurückgesetzt …</translation>
    </message>
    <message>
        <source>Closing connection...</source>
        <translation>Verbindung wird geschlossen …</translation>
    </message>
    <message>
        <source>Error communicating with the SMU.</source>
        <translation>Fehler bei der Kommunikation mit der SMU.</translation>
    </message>
    <message>
        <source> Every output was switched off.</source>
        <translation> Alle Ausgänge wurden abgeschaltet.</translation>
    </message>
    <message>
        <source> The outputs could not be switched off.</source>
        <translation> Die Ausgänge konnten nicht abgeschaltet werden.</translation>
    </message>
    <message>
        <source>Could not communicate with the system</source>
        <translation>Keine Kommunikation mit dem System möglich</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Getrennt</translation>
    </message>
    <message>
        <source>Could not safetly disconnect</source>
        <translation>Konnte nicht sicher trennen</translation>
    </message>
    <message>
        <source>Could not reset the system</source>
        <translation>Das System konnte nicht zurückgesetzt werden</translation>
    </message>
    <message>
        <source>Reconnected at %1; polling goes on</source>
        <translation>Um %1 wieder verbunden; die Abfrage läuft weiter</translation>
    </message>
    <message>
        <source>CSV (Comma delimited) (*.csv);;Text (Tab delimited) (*.txt)</source>
        <translation>CSV (kommagetrennt) (*.csv);;Text (tabulatorgetrennt) (*.txt)</translation>
    </message>
    <message>
        <source>Error, unable to save data: permission was denied</source>
        <translation>Fehler, Daten konnten nicht gespeichert werden: Zugriff verweigert</translation>
    </message>
    <message>
        <source>Delete Rows?</source>
        <translation>Zeilen löschen?</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the selected rows?</source>
        <translation>Sollen die ausgewählten Zeilen wirklich gelöscht werden?</translation>
    </message>
    <message>
        <source>Clear Table?</source>
        <translation>Tabelle leeren?</translation>
    </message>
    <message>
        <source>Are you sure you want to remove all data from the table?</source>
        <translation>Sollen wirklich alle Daten aus der Tabelle entfernt werden?</translation>
    </message>
    <message>
        <source>Error, unable to save data: </source>
        <translation>Fehler, Daten konnten nicht gespeichert werden: </translation>
    </message>
    <message>
        <source>Data saved to</source>
        <translation>Daten gespeichert in</translation>
    </message>
    <message>
        <source>Data saved</source>
        <translation>Daten gespeichert</translation>
    </message>
    <message>
        <source>Saving...</source>
        <translation>Speichern …</translation>
    </message>
    <message>
        <source>Save Data</source>
        <translation>Daten speichern</translation>
    </message>
    <message>
        <source>Saving cancelled</source>
        <translation>Speichern abgebrochen</translation>
    </message>
    <message>
        <source>Streaming to %1</source>
        <translation>Aufzeichnung nach %1</translation>
    </message>
    <message>
        <source>Stream stopped: %1 rows in %2</source>
        <translation>Aufzeichnung beendet: %1 Zeilen in %2</translation>
    </message>
    <message>
        <source> and 1 later file, the last %1</source>
        <translation> und 1 weitere Datei, die letzte %1</translation>
    </message>
    <message>
        <source> and %1 later files, the last %2</source>
        <translation> und %1 weitere Dateien, die letzte %2</translation>
    </message>
    <message>
        <source>No IV data to save</source>
        <translation>Keine IV-Daten zum Speichern</translation>
    </message>
    <message>
        <source>Save IV Data</source>
        <translation>IV-Daten speichern</translation>
    </message>
</context>
<context>
    <name>OptionsDialog</name>
    <message>
        <source>Add sample time to saved live plots</source>
        <translation>Zeitpunkt der Samples in gespeicherte Live-Diagramme aufnehmen</translation>
    </message>
    <message>
        <source>Write a metadata file beside each data file</source>
        <translation>Neben jede Datendatei eine Metadaten-Datei schreiben</translation>
    </message>
    <message>
        <source>Reconnect after a lost link, for up to</source>
        <translation>Nach Verbindungsverlust neu verbinden, bis zu</translation>
    </message>
    <message>
        <source>Always use English (from the next start)</source>
        <translation>Immer Englisch verwenden (ab dem nächsten Start)</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>Clock time, as the files have always had it</source>
        <translation>Uhrzeit, wie bisher in den Dateien</translation>
    </message>
    <message>
        <source>ISO 8601 with milliseconds and zone</source>
        <translation>ISO 8601 mit Millisekunden und Zeitzone</translation>
    </message>
    <message>
        <source>The time written in each row of the logged table and of the live data stream</source>
        <translation>Die Zeit in jeder Zeile der protokollierten Tabelle und der Live-Aufzeichnung</translation>
    </message>
    <message>
        <source>A first column &quot;Time (s)&quot; in the file of the Data Plots&apos; save button: seconds since its first sample</source>
        <translation>Eine erste Spalte „Time (s)“ in der Datei der Speichern-Schaltfläche der Diagramme: Sekunden seit dem ersten Sample</translation>
    </message>
    <message>
        <source>Beside data.csv, data.csv.json: the program, the time, the instrument, the channels&apos; settings and the columns</source>
        <translation>Neben data.csv die Datei data.csv.json: Programm, Zeit, Gerät, Einstellungen der Kanäle und Spalten</translation>
    </message>
    <message>
        <source>When the instrument stops answering, keep the stream open and try again; go on only if every channel is still on with its settings. Nothing is switched on by itself.</source>
        <translation>Wenn das Gerät nicht mehr antwortet, bleibt die Aufzeichnung offen und die Verbindung wird erneut versucht; weiter geht es nur, wenn jeder Kanal noch mit seinen Einstellungen eingeschaltet ist. Nichts wird von selbst eingeschaltet.</translation>
    </message>
    <message>
        <source> minutes</source>
        <translation> Minuten</translation>
    </message>
    <message>
        <source>As fast as the instrument answers</source>
        <translation>So schnell das Gerät antwortet</translation>
    </message>
    <message>
        <source>How often the live readings are taken while channels are on; each one still reaches the displays, the plots and the live data file</source>
        <translation>Wie oft Live-Messwerte erfasst werden, während Kanäle eingeschaltet sind; jeder erreicht weiterhin die Anzeigen, die Diagramme und die Live-Datei</translation>
    </message>
    <message>
        <source> hours</source>
        <translation> Stunden</translation>
    </message>
    <message>
        <source>never</source>
        <translation>nie</translation>
    </message>
    <message>
        <source>The live data stream goes on in a new file named with its start time, data-20261216-184002.csv beside data.csv, each with its header and metadata file</source>
        <translation>Die Live-Aufzeichnung geht in einer neuen Datei weiter, benannt nach ihrer Startzeit, data-20261216-184002.csv neben data.csv, jede mit Kopfzeile und Metadaten-Datei</translation>
    </message>
    <message>
        <source>Time stamps:</source>
        <translation>Zeitstempel:</translation>
    </message>
    <message>
        <source>Readings per second:</source>
        <translation>Messwerte pro Sekunde:</translation>
    </message>
    <message>
        <source>Start a new stream file every:</source>
        <translation>Neue Aufzeichnungsdatei beginnen alle:</translation>
    </message>
    <message>
        <source>or when it holds:</source>
        <translation>oder wenn sie enthält:</translation>
    </message>
    <message>
        <source>The window&apos;s texts in English whatever the system&apos;s language. The program reads this when it starts.</source>
        <translation>Die Texte des Fensters auf Englisch, unabhängig von der Systemsprache. Das Programm liest diese Einstellung beim Start.</translation>
    </message>
</context>
<context>
    <name>PlotImage</name>
    <message>
        <source>the SVG file could not be started</source>
        <translation>die SVG-Datei konnte nicht begonnen werden</translation>
    </message>
    <message>
        <source>the PDF file could not be started</source>
        <translation>die PDF-Datei konnte nicht begonnen werden</translation>
    </message>
    <message>
        <source>PNG Image (*.png);;SVG Image (*.svg);;PDF Document (*.pdf)</source>
        <translation>PNG-Bild (*.png);;SVG-Bild (*.svg);;PDF-Dokument (*.pdf)</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a .png, .svg or .pdf file</source>
        <translation>„%1“ ist keine .png-, .svg- oder .pdf-Datei</translation>
    </message>
    <message>
        <source>there is nothing to draw</source>
        <translation>es gibt nichts zu zeichnen</translation>
    </message>
</context>
<context>
    <name>ReadingStats</name>
    <message>
        <source>%1: mean %2, standard deviation %3, minimum %4, maximum %5</source>
        <translation>%1: Mittelwert %2, Standardabweichung %3, Minimum %4, Maximum %5</translation>
    </message>
    <message>
        <source>it was switched on</source>
        <translation>dem Einschalten</translation>
    </message>
    <message>
        <source>%1, the last %2 readings plotted since %3</source>
        <translation>%1, die letzten %2 Messwerte, dargestellt seit %3</translation>
    </message>
    <message>
        <source>Voltage</source>
        <translation>Spannung</translation>
    </message>
    <message>
        <source>Current</source>
        <translation>Strom</translation>
    </message>
    <message>
        <source>V/I (mean voltage / mean current): </source>
        <translation>V/I (mittlere Spannung / mittlerer Strom): </translation>
    </message>
    <message>
        <source>Power (mean voltage × mean current): </source>
        <translation>Leistung (mittlere Spannung × mittlerer Strom): </translation>
    </message>
</context>
<context>
    <name>SMUDisplay</name>
    <message>
        <source>Set Voltage (V)</source>
        <translation>Sollspannung (V)</translation>
    </message>
    <message>
        <source>Current Range</source>
        <translation>Strombereich</translation>
    </message>
    <message>
        <source>Samples per Point</source>
        <translation>Samples pro Punkt</translation>
    </message>
    <message>
        <source>Voltage Limit (V)</source>
        <translation>Spannungsgrenze (V)</translation>
    </message>
    <message>
        <source>Current Limit (mA)</source>
        <translation>Stromgrenze (mA)</translation>
    </message>
    <message>
        <source>Current Limit (μA)</source>
        <translation>Stromgrenze (μA)</translation>
    </message>
</context>
<context>
    <name>SMULegend</name>
    <message>
        <source> Voltage</source>
        <translation> Spannung</translation>
    </message>
    <message>
        <source> Current</source>
        <translation> Strom</translation>
    </message>
    <message>
        <source>Set Voltage (V)</source>
        <translation>Sollspannung (V)</translation>
    </message>
    <message>
        <source>Current Range</source>
        <translation>Strombereich</translation>
    </message>
</context>
<context>
    <name>SystemSettings</name>
    <message>
        <source>Fan</source>
        <translation>Lüfter</translation>
    </message>
    <message>
        <source>SMU Lights</source>
        <translation>SMU-Leuchten</translation>
    </message>
    <message>
        <source>Shutter</source>
        <translation>Verschluss</translation>
    </message>
    <message>
        <source>Log Data</source>
        <translation>Protokollieren</translation>
    </message>
    <message>
        <source>Save Live Data</source>
        <translation>Live speichern</translation>
    </message>
    <message>
        <source>The file cannot change while Save Live Data is on</source>
        <translation>Die Datei kann nicht geändert werden, solange „Live speichern“ eingeschaltet ist</translation>
    </message>
    <message>
        <source>Save Data</source>
        <translation>Daten speichern</translation>
    </message>
    <message>
        <source>CSV (Comma delimited) (*.csv)</source>
        <translation>CSV (kommagetrennt) (*.csv)</translation>
    </message>
</context>
<context>
    <name>VersionBar</name>
    <message>
        <source>Hardware Version: -.-.-</source>
        <translation>Hardware-Version: -.-.-</translation>
    </message>
    <message>
        <source>Firmware Version: -.-.-</source>
        <translation>Firmware-Version: -.-.-</translation>
    </message>
    <message>
        <source>MAC Address:</source>
        <translation>MAC-Adresse:</translation>
    </message>
    <message>
        <source>Hardware Version: </source>
        <translation>Hardware-Version: </translation>
    </message>
    <message>
        <source>Firmware Version: </source>
        <translation>Firmware-Version: </translation>
    </message>
</context>
<context>
    <name>VsenseDisplay</name>
    <message>
        <source>Samples per Point</source>
        <translation>Samples pro Punkt</translation>
    </message>
</context>
<context>
    <name>WhitePlot</name>
    <message>
        <source>Save Image…</source>
        <translation>Bild speichern…</translation>
    </message>
    <message>
        <source>Copy Image</source>
        <translation>Bild kopieren</translation>
    </message>
    <message>
        <source>Save Image</source>
        <translation>Bild speichern</translation>
    </message>
    <message>
        <source>Saving cancelled</source>
        <translation>Speichern abgebrochen</translation>
    </message>
    <message>
        <source>Error, unable to save image: </source>
        <translation>Fehler, Bild konnte nicht gespeichert werden: </translation>
    </message>
    <message>
        <source>Image saved</source>
        <translation>Bild gespeichert</translation>
    </message>
</context>
<context>
    <name>plotimage::ImageSizeDialog</name>
    <message>
        <source>Image Size</source>
        <translation>Bildgröße</translation>
    </message>
    <message>
        <source>Plot Size</source>
        <translation>Diagrammgröße</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Pixel Scale (PNG)</source>
        <translation>Pixelskalierung (PNG)</translation>
    </message>
</context>
</TS>
