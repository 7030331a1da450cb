// Composition, rendering, decoding and board identity: everything that needs no link.
#include "quorvian/BoardIdentity.h"
#include "quorvian/Device.h"
#include "quorvian/Errors.h"
#include "quorvian/Log.h"
#include "quorvian/Reply.h"

#include <QtTest>

#include <limits>

using namespace quorvian;

Q_DECLARE_METATYPE(quorvian::Reply)
Q_DECLARE_METATYPE(quorvian::Word)
Q_DECLARE_METATYPE(quorvian::ReplyForm)

namespace
{
// The reply as text, numbers in their shortest exact form: two replies describe alike exactly
// when they are the same, telling -0.0 from 0.0 (which compare equal).
QString describe(const Reply& r)
{
    // Rendering goes through the library's own renderWord, so every describe() text rests on the
    // behaviour that rendersWords pins down.
    const auto number = [](double d) { return renderWord(Word(d)); };
    // An unnamed visitor with one overload per alternative of Reply; the lambda is stored as
    // member n through decltype, because a lambda's type has no other name. std::visit needs every
    // alternative covered, so a new Reply alternative will not compile here until it gets an
    // overload.
    struct {
        decltype(number) n;
        QString operator()(std::monostate) const { return "nothing"; }
        QString operator()(const QString& s) const
        {
            // Percent-encoding the UTF-8 bytes makes control characters visible and distinct. For
            // example, "true\0" becomes "text true%00" and "6\r" becomes "text 6%0D", so neither
            // looks like plain "true" or "6" in a failure message.
            return "text " + s.toUtf8().toPercentEncoding();
        }
        // Lines are joined with '|', so {"a","b"} describes as "list a|b".
        QString operator()(const QStringList& l) const { return "list " + l.join('|'); }
        QString operator()(double d) const { return "number " + n(d); }
        QString operator()(const Array& a) const
        {
            QStringList s;
            for (double d : a)
                s << n(d);
            // Numbers are comma-separated, so Array{1,2,3} gives "array 1.0,2.0,3.0".
            return "array " + s.join(',');
        }
        QString operator()(const Matrix& m) const
        {
            QStringList rows;
            for (const Array& a : m) {
                QStringList s;
                for (double d : a)
                    s << n(d);
                rows << s.join(',');
            }
            // Cells are joined with ',' and rows with ';', which mirrors the instrument's bracket
            // form; Matrix{{1,2},{3,4}} gives "matrix 1.0,2.0;3.0,4.0".
            return "matrix " + rows.join(';');
        }
    } v{number};
    // The result is a plain string, so a failing QCOMPARE prints both replies in full.
    return std::visit(v, r);
}
} // namespace

// The test slots below run one after another in one process. replyFormFollowsTheCommand changes
// the global form-completion switch and sets it back at its end.
class TestDecoding : public QObject
{
    Q_OBJECT
private slots:
    void rendersWords_data();
    void rendersWords();
    void joinsWordsWithSingleSpacesAndNoTerminator();
    void autoDecoding_data();
    void autoDecoding();
    void autoRejectsAnExponentWithAFraction();
    void explicitDecoders_data();
    void explicitDecoders();
    void explicitDecodersRejectWhatTheyCannotRead_data();
    void explicitDecodersRejectWhatTheyCannotRead();
    void unknownFormatterGivesRawTextAndAWarning();
    void conversionsThrowOnTheWrongKind();
    void truthOfReplies_data();
    void truthOfReplies();
    void boardIdentity_data();
    void boardIdentity();
    void boardIdentityRejectsWhatIsNotHex_data();
    void boardIdentityRejectsWhatIsNotHex();
    void packedIdentityReadsBack();
    void memberNamesAreNotCommandWords_data();
    void memberNamesAreNotCommandWords();
    void transportFollowsThePortNumber();
    void callWithoutTransportYieldsNothingAndForgetsTheWords();
    void replyFormFollowsTheCommand_data();
    void replyFormFollowsTheCommand();
    void loggerDefaultsToWarnings();
};

// Whole doubles keep ".0" while integers do not, so Word(2.0) and toWord(2) render differently.
// Small and large magnitudes switch to an exponent with a sign and at least two digits.
void TestDecoding::rendersWords_data()
{
    QTest::addColumn<Word>("word");
    QTest::addColumn<QString>("text");
    QTest::newRow("true") << Word(true) << "True";
    QTest::newRow("false") << Word(false) << "False";
    QTest::newRow("integer") << toWord(2) << "2";
    QTest::newRow("negative integer") << toWord(-17) << "-17";
    QTest::newRow("whole double") << Word(2.0) << "2.0";
    QTest::newRow("1.5") << Word(1.5) << "1.5";
    QTest::newRow("1e-05") << Word(0.00001) << "1e-05";
    // 10 * 0.000001 is not exactly the double nearest 1e-05, so its shortest exact form needs
    // sixteen digits instead of "1e-05".
    QTest::newRow("computed limit") << Word(10 * 0.000001) << "9.999999999999999e-06";
    QTest::newRow("1e+16") << Word(1e16) << "1e+16";
    QTest::newRow("text unchanged") << toWord("smu1") << "smu1";
}

void TestDecoding::rendersWords()
{
    QFETCH(Word, word);
    QFETCH(QString, text);
    QCOMPARE(renderWord(word), text);
}

void TestDecoding::joinsWordsWithSingleSpacesAndNoTerminator()
{
    QCOMPARE(renderCommand({toWord("smu1"), toWord("set"), toWord("voltage"), Word(1.5)}),
             QStringLiteral("smu1 set voltage 1.5"));
    QCOMPARE(renderCommand({toWord("serial")}), QStringLiteral("serial"));
    // An empty word list renders to an empty string, with no stray space.
    QCOMPARE(renderCommand({}), QString());
}

// Each row gives the reply kind chosen from the shape of the text: brackets with a comma give a
// matrix, brackets with only ';' give an array, and a lone decimal gives a number. Anything else
// stays text.
void TestDecoding::autoDecoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Reply>("expected");
    QTest::newRow("smu pair") << "[1.5,0.001]" << Reply(Matrix{{1.5, 0.001}});
    QTest::newRow("smu pair, newline") << "[1.5,0.001]\n" << Reply(Matrix{{1.5, 0.001}});
    QTest::newRow("vsense") << "[0.25]" << Reply(Array{0.25});
    QTest::newRow("array of three") << "[1;2;3]" << Reply(Array{1, 2, 3});
    QTest::newRow("two rows") << "[1,2;3,4]" << Reply(Matrix{{1, 2}, {3, 4}});
    // Three comma-separated values in one row do not fit the pattern, so the text comes back
    // untouched, while the matrix formatter below accepts them.
    QTest::newRow("three commas stay text") << "[1,2,3]" << Reply(QStringLiteral("[1,2,3]"));
    // The pattern's optional ";" lets it split a run of digits: "1,2" then "3,4".
    QTest::newRow("pairs run together") << "[1,23,4]" << Reply(Matrix{{1, 23, 4}});
    QTest::newRow("trailing separators") << "[1,2;3,4;]\n" << Reply(Matrix{{1, 2}, {3, 4}});
    QTest::newRow("array, trailing separator") << "[0.5;]" << Reply(Array{0.5});
    // Empty brackets are kept as text rather than decoded as an empty array.
    QTest::newRow("empty brackets") << "[]" << Reply(QStringLiteral("[]"));
    QTest::newRow("bracket left open") << "[1.5,0.2" << Reply(QStringLiteral("[1.5,0.2"));
    QTest::newRow("text after the bracket") << "[1.5,0.2]x" << Reply(QStringLiteral("[1.5,0.2]x"));
    QTest::newRow("exponent without digits") << "1e" << Reply(QStringLiteral("1e"));
    QTest::newRow("number") << "6" << Reply(6.0);
    QTest::newRow("number, newline") << "6\n" << Reply(6.0);
    QTest::newRow("plus sign") << "+5" << Reply(5.0);
    QTest::newRow("negative exponent") << "-1.2e-3" << Reply(-0.0012);
    // Auto decoding refuses a '+' in the exponent, an upper-case E and a leading dot, even though
    // the number formatter accepts an upper-case E.
    QTest::newRow("plus in exponent") << "1e+5" << Reply(QStringLiteral("1e+5"));
    QTest::newRow("upper-case E") << "1E-5" << Reply(QStringLiteral("1E-5"));
    QTest::newRow("leading dot") << ".5" << Reply(QStringLiteral(".5"));
    QTest::newRow("inf") << "inf" << Reply(QStringLiteral("inf"));
    // With two line ends the reply is the text "6", not the number, so a number is recognised only
    // with at most one trailing newline.
    QTest::newRow("two newlines") << "6\n\n" << Reply(QStringLiteral("6"));
    QTest::newRow("line") << "abc\n" << Reply(QStringLiteral("abc"));
    QTest::newRow("lines") << "a\nb\n" << Reply(QStringList{"a", "b"});
    // Only "\n" counts as a line end: the "\r" of a CRLF stays in the text and keeps it from being
    // a number.
    QTest::newRow("carriage return") << "6\r\n" << Reply(QStringLiteral("6\r"));
    // A reply ending in NUL must come back byte for byte, NUL included.
    QTest::newRow("true and NUL") << QString::fromLatin1("true\0", 5)
                                  << Reply(QString::fromLatin1("true\0", 5));
    QTest::newRow("version") << "1.3,2.4.1" << Reply(QStringLiteral("1.3,2.4.1"));
    // Empty input decodes to empty text, not to nothing.
    QTest::newRow("empty") << "" << Reply(QString());
    // Beyond the range of a double: rounded like any other reading, not refused.
    QTest::newRow("too large") << "1e400" << Reply(std::numeric_limits<double>::infinity());
    QTest::newRow("too large, negative")
        << "-1e400" << Reply(-std::numeric_limits<double>::infinity());
    QTest::newRow("too small") << "1e-400" << Reply(0.0);
    // Underflow keeps its sign, and describe() tells -0.0 from 0.0, so this row checks the sign.
    QTest::newRow("too small, negative") << "-1e-400\n" << Reply(-0.0);
    QTest::newRow("too small by its digits")
        << "0.0000000000000000000000000000000000000000000000000"
           "00000000000000000000000000000000000000000000000000"
           "00000000000000000000000000000000000000000000000000"
           "00000000000000000000000000000000000000000000000000"
           "00000000000000000000000000000000000000000000000000"
           "00000000000000000000000000000000000000000000000000"
           "00000000000000000000000000000000000000000000000000"
           "1"
        << Reply(0.0);
    // 2e-324 lies below half of the smallest subnormal double (about 4.9e-324), so it rounds to
    // zero.
    QTest::newRow("just below the smallest") << "2e-324" << Reply(0.0);
    // 1.8e308 exceeds the largest finite double (about 1.797e308), so it rounds to infinity.
    QTest::newRow("just past the largest")
        << "1.8e308" << Reply(std::numeric_limits<double>::infinity());
    QTest::newRow("pair beyond range")
        << "[1e400,-1e-400]" << Reply(Matrix{{std::numeric_limits<double>::infinity(), -0.0}});
    QTest::newRow("array beyond range")
        << "[-1e400;1e-400]" << Reply(Array{-std::numeric_limits<double>::infinity(), 0.0});
}

void TestDecoding::autoDecoding()
{
    QFETCH(QString, text);
    QFETCH(Reply, expected);
    QCOMPARE(describe(decodeAuto(text)), describe(expected));
}

void TestDecoding::autoRejectsAnExponentWithAFraction()
{
    // Unlike "1e", which stays text, a fractional exponent throws ValueError, both bare and inside
    // brackets.
    QVERIFY_EXCEPTION_THROWN(decodeAuto("1e-5.5"), ValueError);
    QVERIFY_EXCEPTION_THROWN(decodeAuto("[1e-5.5]"), ValueError);
}

void TestDecoding::explicitDecoders_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Reply>("expected");
    // Here strip removes the surrounding newlines, the brackets and the trailing ';', and leaves
    // "1,2" as text.
    QTest::newRow("strip") << "strip"
                           << "\n[1,2];\n"
                           << Reply(QStringLiteral("1,2"));
    QTest::newRow("array") << "array"
                           << "[1;2.5]\n"
                           << Reply(Array{1, 2.5});
    QTest::newRow("matrix") << "matrix"
                            << "[1,2;3,4]" << Reply(Matrix{{1, 2}, {3, 4}});
    QTest::newRow("matrix of three columns") << "matrix"
                                             << "[1,2,3]" << Reply(Matrix{{1, 2, 3}});
    // The number formatter trims white space on both sides and reads an upper-case E.
    QTest::newRow("number with white space") << "number"
                                             << " 1E-5 \n"
                                             << Reply(1e-5);
    // "none" hands back the text exactly, trailing newline included.
    QTest::newRow("none") << "none"
                          << "[1]\n"
                          << Reply(QStringLiteral("[1]\n"));
    QTest::newRow("auto by name") << "auto"
                                  << "[1]" << Reply(Array{1});
    QTest::newRow("number too large")
        << "number"
        << " -1E400 " << Reply(-std::numeric_limits<double>::infinity());
    QTest::newRow("number too small") << "number"
                                      << "+1e-400" << Reply(0.0);
    QTest::newRow("array beyond range")
        << "array"
        << "[1e400;-1e-400]" << Reply(Array{std::numeric_limits<double>::infinity(), -0.0});
    QTest::newRow("matrix beyond range")
        << "matrix"
        << "[1e-400,-1e400]" << Reply(Matrix{{0.0, -std::numeric_limits<double>::infinity()}});
}

void TestDecoding::explicitDecoders()
{
    QFETCH(QString, format);
    QFETCH(QString, text);
    QFETCH(Reply, expected);
    // Checked first, so that a misspelt format name fails here instead of falling through to the
    // raw-text fallback tested below.
    QVERIFY(hasFormatter(format));
    QCOMPARE(describe(decode(format, text)), describe(expected));
}

void TestDecoding::explicitDecodersRejectWhatTheyCannotRead_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("text");
    QTest::newRow("number of a word") << "number"
                                      << "abc";
    QTest::newRow("empty number") << "number"
                                  << "";
    QTest::newRow("hex is no decimal") << "number"
                                       << "0x10";
    QTest::newRow("array of words") << "array"
                                    << "[a;b]";
    QTest::newRow("empty array") << "array"
                                 << "[]";
    // An empty cell between two commas is refused rather than read as zero or skipped.
    QTest::newRow("matrix with a gap") << "matrix"
                                       << "[1,,2]";
}

void TestDecoding::explicitDecodersRejectWhatTheyCannotRead()
{
    QFETCH(QString, format);
    QFETCH(QString, text);
    QVERIFY_EXCEPTION_THROWN(decode(format, text), ValueError);
}

void TestDecoding::unknownFormatterGivesRawTextAndAWarning()
{
    QVERIFY(!hasFormatter("json"));
    // ignoreMessage also fails the test if this exact warning is not emitted.
    QTest::ignoreMessage(QtWarningMsg, "Formatter not found");
    QVERIFY(decode("json", "[1]") == Reply(QStringLiteral("[1]")));
}

void TestDecoding::conversionsThrowOnTheWrongKind()
{
    QCOMPARE(toNumber(Reply(2.5)), 2.5);
    // "[1,2]" decodes as a one-row matrix, so the second cell is row 0, column 1.
    QCOMPARE(toMatrix(decodeAuto("[1,2]")).at(0).at(1), 2.0);
    QCOMPARE(toArray(decodeAuto("[3]")).at(0), 3.0);
    QCOMPARE(toText(Reply(QStringLiteral("x"))), QStringLiteral("x"));
    // Conversions never reinterpret: text "6" is not a number, and a one-row matrix is not an
    // array, nor a one-element array a matrix.
    QVERIFY_EXCEPTION_THROWN(toNumber(Reply(QStringLiteral("6"))), ValueError);
    QVERIFY_EXCEPTION_THROWN(toNumber(Reply()), ValueError);
    QVERIFY_EXCEPTION_THROWN(toArray(decodeAuto("[1,2]")), ValueError);
    QVERIFY_EXCEPTION_THROWN(toMatrix(decodeAuto("[1]")), ValueError);
    QVERIFY_EXCEPTION_THROWN(toText(Reply(1.0)), ValueError);
}

void TestDecoding::truthOfReplies_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("truth");
    QTest::newRow("one") << Reply(1.0) << true;
    QTest::newRow("zero") << Reply(0.0) << false;
    // Truth depends on the kind: a number is true when non-zero and text when non-empty, so the
    // text "False" is true. Nothing is false, and an array holding 0 is still true.
    QTest::newRow("text") << Reply(QStringLiteral("False")) << true;
    QTest::newRow("empty text") << Reply(QString()) << false;
    QTest::newRow("nothing") << Reply() << false;
    QTest::newRow("array") << Reply(Array{0}) << true;
}

void TestDecoding::truthOfReplies()
{
    QFETCH(Reply, reply);
    QFETCH(bool, truth);
    QCOMPARE(toTruth(reply), truth);
}

void TestDecoding::boardIdentity_data()
{
    QTest::addColumn<QString>("reply");
    // All rows carry the same digits in different framing, so each must give the same fields
    // below.
    QTest::newRow("plain") << "1C0D04C04D2";
    QTest::newRow("newline") << "1C0D04C04D2\n";
    // Lower-case digits and trailing white space are accepted, while leading white space is
    // refused (see the rejecting rows).
    QTest::newRow("lower case, white space") << "1c0d04c04d2 \r\n";
    QTest::newRow("bits above 47 ignored") << "FF001C0D04C04D2";
}

void TestDecoding::boardIdentity()
{
    QFETCH(QString, reply);
    const BoardIdentity id = parseBoardIdentity(reply);
    QCOMPARE(id.board_number, 1234);
    QCOMPARE(id.week, 12);
    QCOMPARE(id.year, 65);
    QCOMPARE(id.model, 3);
    QCOMPARE(id.product, 7);
    QCOMPARE(id.label(), QStringLiteral("Q1234"));
}

void TestDecoding::boardIdentityRejectsWhatIsNotHex_data()
{
    QTest::addColumn<QString>("reply");
    QTest::newRow("empty") << "";
    // A "0x" prefix is refused even though the rest is valid hex.
    QTest::newRow("own prefix") << "0x1C0D04C04D2";
    QTest::newRow("leading white space") << " 1C0D04C04D2";
    QTest::newRow("not a digit") << "1C0G";
}

void TestDecoding::boardIdentityRejectsWhatIsNotHex()
{
    QFETCH(QString, reply);
    QVERIFY_EXCEPTION_THROWN(parseBoardIdentity(reply), ValueError);
}

void TestDecoding::packedIdentityReadsBack()
{
    BoardIdentityInput in;
    in.board_number = 7;
    in.week = 70; // masked to six bits
    in.year = 66;
    in.model = 100;
    in.product = 1023;
    // Packing and then unpacking must give back every field that fits its width; only week is
    // masked.
    const BoardIdentity id = boardIdentityFromWord(packBoardIdentity(in));
    QCOMPARE(id.board_number, 7);
    QCOMPARE(id.week, 70 & 0x3F);
    QCOMPARE(id.year, 66);
    QCOMPARE(id.model, 100);
    QCOMPARE(id.product, 1023);
    QCOMPARE(id.label(), QStringLiteral("Q7"));

    // With a default input, year comes from today's date as years since 2000, and board_number
    // defaults to 0.
    const BoardIdentity defaults = boardIdentityFromWord(packBoardIdentity({}));
    QCOMPARE(defaults.year, qint64(QDate::currentDate().year() - 2000));
    QCOMPARE(defaults.board_number, 0);
    QVERIFY(defaults.week <= 53);
}

void TestDecoding::memberNamesAreNotCommandWords_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("serial") << "serial";
    QTest::newRow("close") << "close";
    QTest::newRow("formatters") << "formatters";
    QTest::newRow("double underscore") << "__init__";
}

void TestDecoding::memberNamesAreNotCommandWords()
{
    QFETCH(QString, name);
    Device dev;
    // sel refuses a name in this list with std::invalid_argument and collects nothing.
    QVERIFY_EXCEPTION_THROWN(dev.sel(name), std::invalid_argument);
    QVERIFY(dev.current_selection.isEmpty());
    // The index operator skips that check and collects the same word.
    dev[name]; // by index any word is collected
    QCOMPARE(dev.current_selection.size(), 1);
}

void TestDecoding::transportFollowsThePortNumber()
{
    // Both a default Device and an empty address give no connection, while a path with port 0 is
    // opened as a serial port and fails with SerialPortError when it is absent.
    QVERIFY(Device().connections.empty());
    QVERIFY(Device(QString(), 0).connections.empty());
    QVERIFY_EXCEPTION_THROWN(Device(QStringLiteral("/nonexistent/ttyQ"), 0), SerialPortError);
}

void TestDecoding::callWithoutTransportYieldsNothingAndForgetsTheWords()
{
    Device dev;
    dev["smu1"].sel("set").sel("voltage");
    // With no transport, the composed command, argument included, is reported at critical level,
    // and the regex matches it.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("smu1 set voltage 1.5"));
    // Calling the device appends 1.5 as the last word and sends the collected command.
    const Reply r = dev(1.5);
    QVERIFY(isNothing(r));
    QVERIFY(dev.current_selection.isEmpty());
    // After the call, the collected words and the in-progress flag are both cleared, so the next
    // command starts fresh.
    QVERIFY(!dev.in_progress);
}

void TestDecoding::replyFormFollowsTheCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<ReplyForm>("form");
    // "measure" gives Bracketed only as the last whole word, "oneshot" also with words after it,
    // and "get error" as the last words gives NulEnded; every other row stays Open.
    QTest::newRow("smu measure") << "smu1 measure" << ReplyForm::Bracketed;
    QTest::newRow("vsense measure") << "vsense2 measure" << ReplyForm::Bracketed;
    QTest::newRow("oneshot") << "smu1 oneshot 1.5" << ReplyForm::Bracketed;
    QTest::newRow("get error") << "smu1 get error" << ReplyForm::NulEnded;
    QTest::newRow("query") << "smu1 get voltage" << ReplyForm::Open;
    QTest::newRow("measure not last") << "smu1 measure now" << ReplyForm::Open;
    QTest::newRow("measure inside a word") << "smu1 remeasure" << ReplyForm::Open;
    QTest::newRow("oneshot inside a word") << "smu1 oneshots 1.5" << ReplyForm::Open;
    QTest::newRow("error not last") << "smu1 get error count" << ReplyForm::Open;
    QTest::newRow("error inside a word") << "smu1 get terror" << ReplyForm::Open;
}

void TestDecoding::replyFormFollowsTheCommand()
{
    QFETCH(QString, command);
    QFETCH(ReplyForm, form);
    QCOMPARE(replyFormFor(command), form);
    // Form completion is a process-wide switch. With it off, every command is Open; it is turned
    // back on so the next row starts from the default.
    setFormCompletion(false);
    QCOMPARE(replyFormFor(command), ReplyForm::Open);
    setFormCompletion(true);
}

void TestDecoding::loggerDefaultsToWarnings()
{
    // LOG changes the logging level, so the default level can only be checked without it.
    if (qEnvironmentVariableIsSet("LOG"))
        QSKIP("LOG is set in this environment");
    QCOMPARE(quorvian::log().categoryName(), "Quorvian");
    QVERIFY(quorvian::log().isWarningEnabled());
    QVERIFY(!quorvian::log().isInfoEnabled());
}

// The class is declared in this .cpp, so its moc output is included here, and the tests run with
// no GUI application.
QTEST_GUILESS_MAIN(TestDecoding)
#include "tst_decoding.moc"
