/*
 * Turns day numbers, and the differences between them, into date-time and length texts, and reads
 * a length text back into seconds. A DateTimeWriter compiles its two formats once into lists of
 * fields, then fills these by integer arithmetic through a sink that gathers UTF-16 or UTF-8. Its
 * constructor first compares sample texts with QLocale's; formats that fail there, and moments out
 * of range, go through localeDateTimeText() and localeLengthText(). Those two define the expected
 * result, so a change to them must be matched in writeDateTime() and writeLength(). The free
 * functions dateTimeText() and lengthText() take their writers from a small cache per thread.
 */
#include "datetimetext.h"

#include "daynumber.h"

#include <QLocale>
#include <QTime>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <type_traits>
#include <utility>

namespace {

// Written by both length paths and searched for by lengthSeconds(), so the blanks at its ends are
// part of the form that can be read back.
const QString kDaysMark = QStringLiteral(" сут. ");
constexpr qint64 kMsPerDay = 86400000;

// A quoted run of a format from the quote at i, read as QLocale reads it: '' alone is one
// quote, '' inside quotes is one quote, an unclosed quote runs to the end. i ends past it.
QString quotedText(const QString& format, qsizetype& i)
{
    // The caller must have i on a quote; this steps over it. A quote that is the last character
    // gives an empty text.
    ++i;
    if (i == format.size())
        return {};
    if (format.at(i) == QLatin1Char('\'')) {
        ++i;
        return QStringLiteral("'");
    }
    QString text;
    while (i < format.size()) {
        if (format.at(i) == QLatin1Char('\'')) {
            // A doubled quote stays inside the run: 'o''clock' gives o'clock, while a single one
            // ends it and is stepped over after the loop.
            if (i + 1 < format.size() && format.at(i + 1) == QLatin1Char('\'')) {
                text += QLatin1Char('\'');
                i += 2;
            } else {
                break;
            }
        } else {
            text += format.at(i++);
        }
    }
    if (i < format.size())
        ++i;
    return text;
}

// Whether h counts the hours 1 to 12: an a or A anywhere outside quotes.
bool hasMeridiem(const QString& format)
{
    // The whole format is searched before any field is read, because in "h:mm ap" the marker that
    // changes the meaning of h comes after it.
    qsizetype i = 0;
    while (i < format.size()) {
        if (format.at(i) == QLatin1Char('\'')) {
            quotedText(format, i);
            continue;
        }
        if (format.at(i).toLower() == QLatin1Char('a'))
            return true;
        ++i;
    }
    return false;
}

// Gathers a text's pieces and appends them to the output at once: to a QString in UTF-16
// (Char char16_t) or to a QByteArray in UTF-8 (Char char).
template <typename Char, typename Out> class BufferedSink
{
public:
    // In characters of the output. A longer literal bypasses the buffer in add(); the numbers and
    // the blank written through room() need far less.
    static constexpr qsizetype kSize = 256;

    explicit BufferedSink(Out& out) : m_out(out) {}
    // Room for size characters, at most kSize, to be written at once.
    Char* room(qsizetype size)
    {
        // The place returned is valid only until the next call on the sink, and the caller must
        // fill all of it, since m_used counts it as written already.
        if (m_used + size > kSize)
            flush();
        Char* const place = m_buffer + m_used;
        m_used += size;
        return place;
    }
    void text(const QString& utf16, const QByteArray& utf8)
    {
        // The texts are stored in both encodings, so nothing is converted while writing; the
        // branch is settled at compile time.
        if constexpr (std::is_same_v<Char, char16_t>)
            add(reinterpret_cast<const Char*>(utf16.utf16()), utf16.size());
        else
            add(utf8.constData(), utf8.size());
    }
    // There is no destructor that does this: whoever writes to the sink must flush at the end, or
    // the last pieces do not reach the output. Afterwards the sink can be used again.
    void flush()
    {
        append(m_buffer, m_used);
        m_used = 0;
    }

private:
    void add(const Char* text, qsizetype size)
    {
        if (size <= kSize) {
            std::copy_n(text, size, room(size));
            return;
        }
        // What is buffered comes before this text, so it has to go out first to keep the order.
        flush();
        append(text, size);
    }
    void append(const Char* text, qsizetype size)
    {
        if constexpr (std::is_same_v<Char, char16_t>)
            m_out.append(reinterpret_cast<const QChar*>(text), size);
        else
            m_out.append(text, size);
    }

    Out& m_out;
    Char m_buffer[kSize];
    qsizetype m_used = 0;
};

using Utf16Sink = BufferedSink<char16_t, QString>;
using Utf8Sink = BufferedSink<char, QByteArray>;

// The two digits of a number p below 100 stand at 2p and 2p + 1: 42 is read from positions 84 and
// 85.
constexpr char kDigitPairs[] = "0001020304050607080910111213141516171819"
                               "2021222324252627282930313233343536373839"
                               "4041424344454647484950515253545556575859"
                               "6061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

// value (0 to 9999) in decimal, zero-padded to width digits.
template <typename Sink> inline void writeNumber(int value, int width, Sink& sink)
{
    // The width is a minimum: 12 at width 1 still takes both digits, and 7 at width 2 becomes 07.
    const int digits = value < 10 ? 1 : value < 100 ? 2 : value < 1000 ? 3 : 4;
    const int size = std::max(digits, width);
    auto* place = sink.room(size) + size;
    // Filled from the right, two digits a step: 2012 puts down 12, then 20. With an odd size the
    // last step has one place left and writes only the low digit of its pair, so nothing lands
    // before the reserved room.
    for (int left = size; left > 0; left -= 2, value /= 100) {
        const int pair = value % 100;
        *--place = kDigitPairs[2 * pair + 1];
        if (left > 1)
            *--place = kDigitPairs[2 * pair];
    }
}

// A count of days of any size, as QString::number() writes it.
template <typename Sink> void writeDays(qint64 days, Sink& sink)
{
    // Enough for a sign and the 19 digits of the largest 64-bit magnitude.
    std::array<char, 24> digits;
    char* const end = digits.data() + digits.size();
    char* begin = end;
    // Negated as unsigned, because the smallest qint64 has no positive counterpart and negating it
    // as signed would overflow.
    quint64 rest = days < 0 ? 0 - quint64(days) : quint64(days);
    // The body runs at least once, so zero days are written as 0 and not as nothing.
    do {
        *--begin = char('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (days < 0)
        *--begin = '-';
    std::copy(begin, end, sink.room(end - begin));
}

} // namespace

QString withoutTimeZone(const QString& timeFormat)
{
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < timeFormat.size(); ++i) {
        const QChar c = timeFormat.at(i);
        if (c == QLatin1Char('\'')) {
            // A doubled quote toggles twice and leaves the state as it was, so plain toggling is
            // enough to tell quoted text from fields. The quotes are copied, as the result is
            // still a format.
            quoted = !quoted;
            result += c;
            continue;
        }
        if (quoted || c != QLatin1Char('t')) {
            result += c;
            continue;
        }
        // Drop the zone field with the blanks before and after it.
        while (i + 1 < timeFormat.size() && timeFormat.at(i + 1) == QLatin1Char('t'))
            ++i;
        // i stops on the last blank, and the loop's own increment steps past it.
        while (i + 1 < timeFormat.size() && timeFormat.at(i + 1).isSpace())
            ++i;
        while (!result.isEmpty() && result.back().isSpace())
            result.chop(1);
        // One blank replaces those on both sides when text remains on both: "h:mm t a" becomes
        // "h:mm a", but "h:mm:ss t" becomes "h:mm:ss" with no blank at its end.
        if (!result.isEmpty() && i + 1 < timeFormat.size())
            result += QLatin1Char(' ');
    }
    return result.trimmed();
}

DateTimeFormats DateTimeFormats::system()
{
    const QLocale locale = QLocale();
    return {locale.dateFormat(QLocale::ShortFormat),
            withoutTimeZone(locale.timeFormat(QLocale::LongFormat))};
}

namespace {

// Each thread keeps the writers of the last few formats and locales it wrote with.
const DateTimeWriter& writerFor(const DateTimeFormats& formats)
{
    // Being thread-local, it needs no lock. A lookup compares at most four writers, which is cheap
    // beside building one, as that formats names and sample texts through QLocale.
    struct Cache
    {
        std::array<std::optional<DateTimeWriter>, 4> writers;
        std::size_t next = 0;
    };
    thread_local Cache cache;
    const QLocale locale;
    for (const std::optional<DateTimeWriter>& writer : cache.writers) {
        // The locale is compared too, so a change of the default locale leads to a new writer and
        // not to texts in the old language.
        if (writer && writer->formats() == formats && writer->locale() == locale)
            return *writer;
    }
    // Slots are refilled in turn, whatever was used last. This destroys the writer that was in the
    // slot, so a reference returned earlier must not be kept across calls; the callers here use
    // theirs at once.
    std::optional<DateTimeWriter>& slot = cache.writers[cache.next];
    cache.next = (cache.next + 1) % cache.writers.size();
    return slot.emplace(formats, locale);
}

} // namespace

QString dateTimeText(double dayNumber, const DateTimeFormats& formats)
{
    return writerFor(formats).dateTime(dayNumber);
}

QString lengthText(double startDay, double endDay, const DateTimeFormats& formats)
{
    return writerFor(formats).length(startDay, endDay);
}

QString localeDateTimeText(double dayNumber, const DateTimeFormats& formats, const QLocale& locale)
{
    const QDateTime moment = daynumber::toDateTime(dayNumber);
    const QString date = locale.toString(moment.date(), formats.shortDate);
    const QTime time = moment.time();
    // Milliseconds are not looked at: half a second past midnight still shows only the date.
    // writeDateTime() makes the same choice.
    if (time.hour() == 0 && time.minute() == 0 && time.second() == 0)
        return date;
    return date + QLatin1Char(' ') + locale.toString(time, formats.longTime);
}

QString localeLengthText(double startDay, double endDay, const DateTimeFormats& formats,
                         const QLocale& locale)
{
    const auto totalMs = static_cast<qint64>(std::llround((endDay - startDay) * double(kMsPerDay)));
    // Integer division truncates towards zero, hence the correction below. A length of -0.25 days
    // is -21600000 ms: days 0 and rest -21600000 become days -1 and rest 64800000, shown as -1 day
    // and 18 hours.
    qint64 days = totalMs / kMsPerDay;
    qint64 rest = totalMs % kMsPerDay;
    if (rest < 0) { // rounded down, also for a negative length
        rest += kMsPerDay;
        --days;
    }
    const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(rest));
    return QString::number(days) + kDaysMark + locale.toString(time, formats.longTime);
}

std::optional<qint64> lengthSeconds(const QString& text, const DateTimeFormats& formats)
{
    const qsizetype mark = text.indexOf(kDaysMark);
    // A mark at the very start is refused as well, as no day count stands before it.
    if (mark <= 0)
        return std::nullopt;
    bool ok = false;
    const qint64 days = text.left(mark).toLongLong(&ok);
    // The time is parsed in the default locale of this moment, so a text written in another locale
    // may not be recognised.
    const QTime time = QLocale().toTime(text.mid(mark + kDaysMark.size()), formats.longTime);
    if (!ok || !time.isValid())
        return std::nullopt;
    // The rest counts upwards from the day count even when that is negative: -1 day and 18 hours
    // give -86400 + 64800 = -21600 seconds. Milliseconds are dropped.
    return days * 86400 + time.msecsSinceStartOfDay() / 1000;
}

// A moment split into what the fields show.
struct DateTimeWriter::Moment
{
    // writeLength() sets only msOfDay and leaves the others zero, which works because a compiled
    // time format holds no date fields.
    int year = 0;
    int month = 0;
    int day = 0;
    int dayOfWeek = 0; // 1 Monday to 7 Sunday
    int msOfDay = 0;
};

DateTimeWriter::DateTimeWriter(const DateTimeFormats& formats, const QLocale& locale)
    : m_formats(formats), m_locale(locale)
{
    m_daysMark = addText(kDaysMark);
    // The digits are written as ASCII, so another zero digit rules the writer out. The flag must
    // be set before agreesWithLocale() runs, because writeDateTime() and writeLength() refuse to
    // write while it is false.
    m_ownTexts = m_locale.zeroDigit() == QLatin1String("0") &&
                 compile(m_formats.shortDate, true, m_dateFields) &&
                 compile(m_formats.longTime, false, m_timeFields);
    // A last guard against a locale or a Qt that formats otherwise than read here.
    m_ownTexts = m_ownTexts && agreesWithLocale();
    // A format refused midway leaves some fields behind; they are dropped here, and with the flag
    // false both write methods turn to QLocale.
    if (!m_ownTexts) {
        m_dateFields.clear();
        m_timeFields.clear();
    }
}

quint16 DateTimeWriter::addText(const QString& text)
{
    // Both encodings are made here once. Fields refer to texts by index, so growth of the vector
    // does not disturb them.
    m_texts.push_back({text, text.toUtf8()});
    return quint16(m_texts.size() - 1);
}

quint16 DateTimeWriter::addNames(const QString& format, int count)
{
    // The names are stored one after another in the order of their values, so a field needs only
    // the first index; writeFields() adds the offset.
    const auto first = quint16(m_texts.size());
    for (int n = 0; n < count; ++n) {
        // 1 January 2001 was a Monday; 0:00 is before noon, 12:00 after.
        const QChar kind = format.front();
        if (kind == QLatin1Char('M'))
            addText(m_locale.toString(QDate(2001, n + 1, 1), format));
        else if (kind == QLatin1Char('d'))
            addText(m_locale.toString(QDate(2001, 1, n + 1), format));
        else
            addText(m_locale.toString(QTime(12 * n, 0), format));
    }
    return first;
}

// The format read into fields as QLocale reads it, with the date's fields (the rest being
// literal text) or the time's. False for what the writer does not render itself.
bool DateTimeWriter::compile(const QString& format, bool dateFields, std::vector<Field>& fields)
{
    // A field of three letters adds at most 12 names, and one of a single letter at most 2, so a
    // format stays within about 4000 texts and the quint16 indexes cannot wrap.
    if (format.size() > 1000) // keeps the text indexes small
        return false;
    const bool twelveHours = !dateFields && hasMeridiem(format);
    // Collects quoted and plain text alike until a field or the end comes, so neighbouring pieces
    // become one field.
    QString literal;
    qsizetype i = 0;
    while (i < format.size()) {
        if (format.at(i) == QLatin1Char('\'')) {
            literal += quotedText(format, i);
            continue;
        }
        const QChar c = format.at(i);
        const QChar next = i + 1 < format.size() ? format.at(i + 1) : QChar();
        // The length of the run of equal letters. The cases below cut it to what one field takes,
        // and the remainder is read afresh: MMMMM is MMMM followed by M.
        qsizetype repeat = 1;
        while (i + repeat < format.size() && format.at(i + repeat) == c)
            ++repeat;
        std::optional<Field> field;
        const auto number = [](Value value, qsizetype width) {
            return Field{Kind::Number, value, quint16(width), 0};
        };
        if (dateFields) {
            switch (c.unicode()) {
            case 'y':
                if (repeat >= 4) {
                    repeat = 4;
                    field = number(Value::Year, 4);
                } else if (repeat >= 2) {
                    // Of yyy only two letters are taken; the third is then a lone y and comes out
                    // as text.
                    repeat = 2;
                    field = number(Value::YearOfCentury, 2);
                } else {
                    repeat = 1; // a lone y is text
                }
                break;
            case 'M':
            case 'd': {
                repeat = std::min<qsizetype>(repeat, 4);
                const bool month = c == QLatin1Char('M');
                // One or two letters give a number padded to that width, three or four a name. For
                // d the name is that of the weekday, not of the day of the month.
                if (repeat <= 2)
                    field = number(month ? Value::Month : Value::Day, repeat);
                else
                    field = Field{Kind::Name, month ? Value::Month : Value::DayOfWeek, 0,
                                  addNames(QString(repeat, c), month ? 12 : 7)};
                break;
            }
            default:
                break;
            }
        } else {
            switch (c.unicode()) {
            case 'h':
            case 'H':
            case 'm':
            case 's': {
                repeat = std::min<qsizetype>(repeat, 2);
                // Only a small h follows the meridiem: 15:00 shows 3 for h in "h:mm ap", but 15
                // for H, and for h where no a is present.
                const Value value = c == QLatin1Char('m')                  ? Value::Minute
                                    : c == QLatin1Char('s')                ? Value::Second
                                    : c == QLatin1Char('h') && twelveHours ? Value::Hour12
                                                                           : Value::Hour;
                field = number(value, repeat);
                break;
            }
            case 'a':
            case 'A': {
                // "ap" and "AP" are one field; the mixed "aP" and "Ap" are left to QLocale.
                const bool lower = c == QLatin1Char('a');
                if (next == QLatin1Char(lower ? 'P' : 'p'))
                    return false;
                repeat = next == QLatin1Char(lower ? 'p' : 'P') ? 2 : 1;
                // The names are asked for with the single letter, whether or not a p follows, and
                // the case of the letter selects the case of the text.
                field = Field{Kind::Name, Value::Meridiem, 0, addNames(QString(c), 2)};
                break;
            }
            case 'z':
                // A run of two is read as two separate one-letter fields.
                repeat = repeat >= 3 ? 3 : 1;
                field = repeat == 3 ? number(Value::Msec, 3)
                                    : Field{Kind::TrimmedMsec, Value::Msec, 0, 0};
                break;
            case 't': // the time zone: the writer has none
                return false;
            default:
                break;
            }
        }
        // Pending text has to be stored ahead of the field to keep the order, and the exchange
        // empties it for the next stretch. The Value in a Text field is a mere filler that
        // writeFields() does not use.
        if (field) {
            if (!literal.isEmpty())
                fields.push_back({Kind::Text, Value::Year, 0, addText(std::exchange(literal, {}))});
            fields.push_back(*field);
        } else {
            literal += QString(repeat, c);
        }
        i += repeat;
    }
    if (!literal.isEmpty())
        fields.push_back({Kind::Text, Value::Year, 0, addText(literal)});
    return true;
}

// Called from the constructor with the fields compiled and the flag already true. One differing
// sample is enough to hand all texts to QLocale.
bool DateTimeWriter::agreesWithLocale() const
{
    // The samples cover one-digit and two-digit parts, morning, noon and evening, milliseconds
    // with no, one and two trailing zeros, and a midnight on a leap day, which must show no time.
    // Measured from the first, the lengths are zero, positive and negative.
    const double probes[] = {
        daynumber::fromDateAndTime(QDate(2001, 2, 3), QTime(4, 5, 6, 7)),
        daynumber::fromDateAndTime(QDate(2012, 11, 24), QTime(23, 59, 59, 990)),
        daynumber::fromDateAndTime(QDate(1999, 12, 31), QTime(12, 0, 0, 100)),
        daynumber::fromDate(QDate(2024, 2, 29)),
    };
    for (const double day : probes) {
        QString text;
        Utf16Sink sink(text);
        if (!writeDateTime(day, sink) || text != localeDateTimeText(day, m_formats, m_locale))
            return false;
        // The sink refers to this string and was emptied by its flush, so both can serve again.
        text.clear();
        if (!writeLength(probes[0], day, sink) ||
            text != localeLengthText(probes[0], day, m_formats, m_locale))
            return false;
    }
    return true;
}

template <typename Sink>
void DateTimeWriter::writeFields(const std::vector<Field>& fields, const Moment& moment,
                                 Sink& sink) const
{
    // Indexed by Value.
    const int hour = moment.msOfDay / 3600000;
    // The order must be that of the enum: the assertion below checks only the count. In the
    // 12-hour entry, hour 0 gives 12, 12 stays 12 and 13 gives 1.
    const int values[] = {
        moment.year,
        moment.year % 100,
        moment.month,
        moment.day,
        moment.dayOfWeek,
        hour,
        hour > 12   ? hour - 12
        : hour == 0 ? 12
                    : hour,
        moment.msOfDay / 60000 % 60,
        moment.msOfDay / 1000 % 60,
        moment.msOfDay % 1000,
        hour < 12 ? 0 : 1,
    };
    static_assert(std::size(values) == std::size_t(Value::Meridiem) + 1);
    for (const Field& field : fields) {
        switch (field.kind) {
        case Kind::Text: {
            const Text& text = m_texts[field.index];
            sink.text(text.utf16, text.utf8);
            break;
        }
        case Kind::Number:
            writeNumber(values[int(field.value)], field.width, sink);
            break;
        case Kind::TrimmedMsec: {
            // Three digits less the trailing zeros, but the first.
            int ms = moment.msOfDay % 1000;
            // 120 becomes 12 at size 2, 100 becomes 1 at size 1, and 7 keeps size 3 and is written
            // 007. The bound on size ends the loop for zero, which is written as a single 0.
            int size = 3;
            for (; size > 1 && ms % 10 == 0; --size)
                ms /= 10;
            writeNumber(ms, size, sink);
            break;
        }
        case Kind::Name: {
            // Months and weekdays count from 1, the meridiem from 0.
            const int value = values[int(field.value)];
            // April, value 4, is thus the fourth text from the field's index on.
            const int offset = field.value == Value::Meridiem ? value : value - 1;
            const Text& text = m_texts[field.index + offset];
            sink.text(text.utf16, text.utf8);
            break;
        }
        }
    }
}

// Each refusal comes before the first write to the sink. The callers rely on this: they append
// QLocale's text after a false without having to remove anything.
template <typename Sink> bool DateTimeWriter::writeDateTime(double dayNumber, Sink& sink) const
{
    // Far beyond the years 1 to 9999, and no integer overflow below.
    if (!m_ownTexts || !std::isfinite(dayNumber) || std::abs(dayNumber) > 4e6)
        return false;
    // Rounded to the millisecond as daynumber::toDateTime() rounds.
    const auto totalMs =
        static_cast<qint64>(std::round(dayNumber * daynumber::kSecondsPerDay * 1000.0));
    // Rounded down, so that the time of day is not negative: day -0.25 becomes day -1 with 18
    // hours, which is 18:00 on 29 December 1899.
    qint64 days = totalMs / kMsPerDay;
    qint64 rest = totalMs % kMsPerDay;
    if (rest < 0) {
        rest += kMsPerDay;
        --days;
    }
    // The civil date of a count of days in the proleptic Gregorian calendar, through eras of
    // 400 years that start on 1 March (day 0 of the count is 30 December 1899).
    const qint64 fromMarch0000 = days - 25569 + 719468;
    // The subtraction makes the division round down for negative counts as well, so the day of the
    // era stays between 0 and 146096.
    const qint64 era = (fromMarch0000 >= 0 ? fromMarch0000 : fromMarch0000 - 146096) / 146097;
    const qint64 dayOfEra = fromMarch0000 - era * 146097;
    // Leap days are taken out before dividing by 365. In the example (8765 - 6) / 365 gives 23,
    // and the day of the year is then 8765 - 8400 = 365.
    const qint64 yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 shiftedMonth = (5 * dayOfYear + 2) / 153; // 0 for March
    Moment moment;
    // Day 365 lies in shifted month 11, which starts at day 337, so this is the 29th; the month
    // below is 11 - 9 = 2.
    moment.day = int(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    moment.month = int(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    // January and February close a year that began in March, so they belong to the next civil one:
    // 23 + 2000 + 1 = 2024.
    const qint64 year = yearOfEra + era * 400 + (moment.month <= 2 ? 1 : 0);
    if (year < 1 || year > 9999)
        return false;
    moment.year = int(year);
    // Day 0 was a Saturday.
    moment.dayOfWeek = int(((days + 5) % 7 + 7) % 7 + 1);
    moment.msOfDay = int(rest);

    writeFields(m_dateFields, moment, sink);
    // Below 1000 ms only milliseconds are left, which localeDateTimeText() ignores too.
    if (rest >= 1000) { // only the date when hours, minutes and seconds are zero
        *sink.room(1) = ' ';
        writeFields(m_timeFields, moment, sink);
    }
    sink.flush();
    return true;
}

template <typename Sink>
bool DateTimeWriter::writeLength(double startDay, double endDay, Sink& sink) const
{
    const double lengthMs = (endDay - startDay) * double(kMsPerDay);
    // The bound keeps the rounded value well inside qint64, and the finite test also stops NaN. As
    // above, nothing has been written when this returns false.
    if (!m_ownTexts || !std::isfinite(lengthMs) || std::abs(lengthMs) > 1e18)
        return false;
    const auto totalMs = static_cast<qint64>(std::llround(lengthMs));
    qint64 days = totalMs / kMsPerDay;
    qint64 rest = totalMs % kMsPerDay;
    if (rest < 0) { // rounded down, also for a negative length
        rest += kMsPerDay;
        --days;
    }
    // The day count may exceed the four digits writeNumber() can handle.
    writeDays(days, sink);
    const Text& mark = m_texts[m_daysMark];
    sink.text(mark.utf16, mark.utf8);
    Moment moment;
    moment.msOfDay = int(rest);
    writeFields(m_timeFields, moment, sink);
    sink.flush();
    return true;
}

QString DateTimeWriter::dateTime(double dayNumber) const
{
    QString text;
    // Only a starting size, which spares regrowth for usual texts; longer ones still fit, as the
    // string grows.
    text.reserve(32);
    appendDateTime(dayNumber, text);
    return text;
}

QString DateTimeWriter::length(double startDay, double endDay) const
{
    QString text;
    text.reserve(24);
    appendLength(startDay, endDay, text);
    return text;
}

void DateTimeWriter::appendDateTime(double dayNumber, QString& out) const
{
    // The sink touches the string only when flushed, so what the caller already had in it stays in
    // front, on either path.
    Utf16Sink sink(out);
    if (!writeDateTime(dayNumber, sink))
        out += localeDateTimeText(dayNumber, m_formats, m_locale);
}

void DateTimeWriter::appendLength(double startDay, double endDay, QString& out) const
{
    // Falls back like appendDateTime(), though the limits differ: a length is not bound to the
    // years 1 to 9999.
    Utf16Sink sink(out);
    if (!writeLength(startDay, endDay, sink))
        out += localeLengthText(startDay, endDay, m_formats, m_locale);
}

void DateTimeWriter::appendDateTimeUtf8(double dayNumber, QByteArray& out) const
{
    // Same steps as for UTF-16, with the stored UTF-8 texts copied directly; only the fallback
    // builds a QString and converts it.
    Utf8Sink sink(out);
    if (!writeDateTime(dayNumber, sink))
        out += localeDateTimeText(dayNumber, m_formats, m_locale).toUtf8();
}

void DateTimeWriter::appendLengthUtf8(double startDay, double endDay, QByteArray& out) const
{
    // This sink appends bytes, so its 256 places count UTF-8 bytes, and a Cyrillic letter of the
    // days mark takes two.
    Utf8Sink sink(out);
    if (!writeLength(startDay, endDay, sink))
        out += localeLengthText(startDay, endDay, m_formats, m_locale).toUtf8();
}
