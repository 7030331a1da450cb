/*
 * Turns rows of typed cells into text lines of CSV, TSV or NDJSON and hands each line, as a
 * one-cell row, to the sink that RowSink::make builds for the output path. makeRowWriter takes the
 * format from --format or, when that is blank, from the output path's delimiter, and wraps that
 * sink in FormattedSink. For NDJSON the header is never written as a line: ndjsonFieldNames turns
 * its titles into the keys of every later object, so the header has to arrive before the rows.
 * Text goes through jsonString, and finite numbers through util::numberText in both forms.
 */
#include "RowWriter.h"

#include "util/NumberText.h"

#include <QRegularExpression>
#include <cmath>
#include <set>

namespace cli
{

namespace
{

// A cell holding none of the four alternatives gives empty text, so it still fills its column in
// CSV and TSV.
QString cellText(const util::Cell& cell)
{
    if (const auto* s = std::get_if<QString>(&cell))
        return *s;
    if (const auto* i = std::get_if<qint64>(&cell))
        return QString::number(*i);
    if (const auto* d = std::get_if<double>(&cell))
        return util::numberText(*d);
    if (const auto* b = std::get_if<bool>(&cell))
        return *b ? QStringLiteral("True") : QStringLiteral("False");
    return QString();
}

// Plain ASCII whatever the locale standard output is written in: everything else escaped.
QString jsonString(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (c == QLatin1Char('"'))
            out += QLatin1String("\\\"");
        else if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (u < 0x20 || u > 0x7e)
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

// Number text is valid JSON for every finite value ("2.0", "1e-05", "-0.0"); JSON has no
// infinity or NaN, so those are null, as is an absent value.
QString jsonValue(const util::Cell& cell)
{
    if (const auto* s = std::get_if<QString>(&cell))
        return jsonString(*s);
    if (const auto* i = std::get_if<qint64>(&cell))
        return QString::number(*i);
    if (const auto* d = std::get_if<double>(&cell))
        return std::isfinite(*d) ? util::numberText(*d) : QStringLiteral("null");
    if (const auto* b = std::get_if<bool>(&cell))
        return *b ? QStringLiteral("true") : QStringLiteral("false");
    return QStringLiteral("null");
}

QStringList titlesOf(const util::Row& header)
{
    QStringList titles;
    for (const util::Cell& cell : header)
        titles.append(cellText(cell));
    return titles;
}

// Words of letters and digits; a word of digits alone joins the word before it ("SMU 1" ->
// "SMU1"), so the channel names read as the channel identifiers do.
QStringList words(const QString& text)
{
    // \w takes in the underscore, so runs of underscores are split apart too; otherwise they would
    // stay inside a word and double up when the words are joined with '_'.
    static const QRegularExpression kNotWord(QStringLiteral("[^\\w]+|_+"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    QStringList joined;
    for (const QString& word : text.split(kNotWord, Qt::SkipEmptyParts)) {
        static const QRegularExpression kDigits(QStringLiteral("^\\d+$"));
        // A word of digits at the very start stays a word of its own, because there is no earlier
        // word to join it to.
        if (!joined.isEmpty() && kDigits.match(word).hasMatch())
            joined.last() += word;
        else
            joined.append(word);
    }
    return joined;
}

// Writes every row as one line (a single text cell) through the plain sink of --out.
class FormattedSink : public RowSink
{
public:
    FormattedSink(std::unique_ptr<RowSink> target, RowFormat format)
        : m_target(std::move(target)), m_format(format)
    {
    }

    void probe() override { m_target->probe(); }

    void writeHeader(const util::Row& header) override
    {
        if (m_format == RowFormat::Ndjson) {
            // Rows written before any header have no field names and fall back to column_N keys.
            m_fields = ndjsonFieldNames(titlesOf(header));
            // No header line, but the file is created (or emptied) now, as with a header.
            m_target->writeTable({});
            return;
        }
        m_target->writeHeader(line(header));
    }

    void writeRow(const util::Row& row) override { m_target->writeRow(line(row)); }

    void writeTable(const util::Table& table) override
    {
        util::Table lines;
        for (int k = 0; k < table.size(); ++k) {
            // In NDJSON the table's first row is the header: it becomes the field names and yields
            // no line, so a table holding only its header writes an empty table. In CSV and TSV
            // the header is a line like any other.
            if (k == 0 && m_format == RowFormat::Ndjson)
                m_fields = ndjsonFieldNames(titlesOf(table.first()));
            else
                lines.append(line(table.at(k)));
        }
        m_target->writeTable(lines);
    }

private:
    util::Row line(const util::Row& row) const
    {
        QStringList parts;
        if (m_format == RowFormat::Ndjson) {
            for (int k = 0; k < row.size(); ++k) {
                // A row wider than its header keys the extra cells by their 1-based position, so a
                // fourth cell under three titles is "column_4".
                const QString field =
                    k < m_fields.size() ? m_fields.at(k) : QStringLiteral("column_%1").arg(k + 1);
                parts.append(jsonString(field) + QLatin1Char(':') + jsonValue(row.at(k)));
            }
            return {QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}')};
        }
        for (const util::Cell& cell : row)
            parts.append(cellText(cell));
        return {parts.join(m_format == RowFormat::Tsv ? QLatin1Char('\t') : QLatin1Char(','))};
    }

    std::unique_ptr<RowSink> m_target;
    const RowFormat m_format;
    QStringList m_fields; // NDJSON: from the header
};

} // namespace

QCommandLineOption rowFormatOption()
{
    // The option has no help text here; F is its value name.
    return QCommandLineOption(QStringLiteral("format"), QString(), QStringLiteral("F"));
}

RowFormat rowFormat(const QString& name, const QString& outPath)
{
    // Case and surrounding spaces are ignored, so " NDJSON " selects ndjson. When blank, TSV is
    // chosen only if the output path's delimiter is a tab; with no path the result is CSV.
    const QString n = name.trimmed().toLower();
    if (n.isEmpty())
        return !outPath.isEmpty() && util::delimiterFor(outPath) == QLatin1Char('\t')
                   ? RowFormat::Tsv
                   : RowFormat::Csv;
    if (n == QLatin1String("csv"))
        return RowFormat::Csv;
    if (n == QLatin1String("tsv"))
        return RowFormat::Tsv;
    if (n == QLatin1String("ndjson"))
        return RowFormat::Ndjson;
    throw UsageError(
        QStringLiteral("--format: '%1' is not one of csv, tsv, ndjson").arg(name).toStdString());
}

std::unique_ptr<RowSink> makeRowWriter(const QString& outPath, const QString& formatName)
{
    const RowFormat format = rowFormat(formatName, outPath);
    return std::make_unique<FormattedSink>(RowSink::make(outPath), format);
}

QStringList ndjsonFieldNames(const QStringList& titles)
{
    // A trailing parenthesized unit is split off the title. For "Current (A)" the name is
    // "Current" and the unit "A", which gives "current_A": only the name is lowercased, so the
    // unit keeps its case.
    static const QRegularExpression kUnit(QStringLiteral("^(.*?)\\s*\\(([^()]*)\\)\\s*$"));
    QStringList names;
    std::set<QString> taken;
    for (int k = 0; k < titles.size(); ++k) {
        QString name = titles.at(k);
        QString unit;
        if (const QRegularExpressionMatch m = kUnit.match(name); m.hasMatch()) {
            name = m.captured(1);
            unit = words(m.captured(2)).join(QLatin1Char('_'));
        }
        QString field = words(name).join(QLatin1Char('_')).toLower();
        // A title with no word of its own takes its position, so "(V)" in the first column becomes
        // "column_1_V".
        if (field.isEmpty())
            field = QStringLiteral("column_%1").arg(k + 1);
        if (!unit.isEmpty())
            field += QLatin1Char('_') + unit;
        QString unique = field;
        // A repeated name gets _2, _3 and so on, counting on until a name not yet taken comes up.
        // Two "Voltage (V)" columns become voltage_V and voltage_V_2.
        for (int n = 2; !taken.insert(unique).second; ++n)
            unique = QStringLiteral("%1_%2").arg(field).arg(n);
        names.append(unique);
    }
    return names;
}

} // namespace cli
