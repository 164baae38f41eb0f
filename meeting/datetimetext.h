#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <optional>
#include <vector>

// The formats of the default date-time rendering, in QLocale's format syntax.
struct DateTimeFormats
{
    QString shortDate;
    QString longTime; // without a time zone

    bool operator==(const DateTimeFormats&) const = default;

    // The default locale's short date and long time formats, the zone taken out: the
    // system's, or Russian where the system names no locale (see startlocale.h).
    static DateTimeFormats system();
};

// A time format with the time zone (t, tt, ttt, tttt) and the blanks around it removed.
QString withoutTimeZone(const QString& timeFormat);

// Short date, a blank, long time; only the date when hours, minutes and seconds are zero.
// dayNumber as in daynumber.h, rounded to the millisecond.
QString dateTimeText(double dayNumber, const DateTimeFormats& formats = DateTimeFormats::system());

// "<whole days> сут. <rest below one day in the long time format>" for end - start (days),
// e.g. "0 сут. 0:02:30". The interval is rounded to the millisecond first.
QString lengthText(double startDay, double endDay,
                   const DateTimeFormats& formats = DateTimeFormats::system());
// The same texts through QLocale's own formatting of each moment in locale: what a
// DateTimeWriter leaves to QLocale, and the texts it must equal.
QString localeDateTimeText(double dayNumber, const DateTimeFormats& formats,
                           const QLocale& locale = QLocale());
QString localeLengthText(double startDay, double endDay, const DateTimeFormats& formats,
                         const QLocale& locale = QLocale());
// The whole seconds a lengthText() shows (rounded down, as shown), read back with the same
// formats; nullopt for a text of another form.
std::optional<qint64> lengthSeconds(const QString& text,
                                    const DateTimeFormats& formats = DateTimeFormats::system());

// The date-time and length texts of one pair of formats, for writing many of them: the formats
// are read once into a list of fields, so a text costs a few integer steps instead of a
// QLocale format pass. Every text is the one QLocale's formatting of the same moment gives in
// the writer's locale. Formats or a locale the writer cannot render exactly (a time zone field,
// digits other than ASCII, ...) and moments outside the years 1 to 9999 go through QLocale, so
// nothing changes but the speed.
// A writer is read-only after construction: one may be shared by several threads.
// dateTimeText() and lengthText() use one kept per thread for each of the last few formats
// and default locales.
class DateTimeWriter
{
public:
    // The locale is the default one at construction unless given.
    explicit DateTimeWriter(const DateTimeFormats& formats = DateTimeFormats::system(),
                            const QLocale& locale = QLocale());

    QString dateTime(double dayNumber) const;
    QString length(double startDay, double endDay) const;

    // The same texts appended to a caller's buffer; nothing is allocated once the buffer has
    // room.
    void appendDateTime(double dayNumber, QString& out) const;
    void appendLength(double startDay, double endDay, QString& out) const;
    void appendDateTimeUtf8(double dayNumber, QByteArray& out) const;
    void appendLengthUtf8(double startDay, double endDay, QByteArray& out) const;

    const DateTimeFormats& formats() const { return m_formats; }
    const QLocale& locale() const { return m_locale; }
    // False when every text is left to QLocale.
    bool writesOwnTexts() const { return m_ownTexts; }

private:
    struct Text
    {
        QString utf16;
        QByteArray utf8;
    };
    enum class Value : quint8 {
        Year,
        YearOfCentury,
        Month,
        Day,
        DayOfWeek,
        Hour,
        Hour12,
        Minute,
        Second,
        Msec,
        Meridiem
    };
    enum class Kind : quint8 {
        Text,        // m_texts[index]
        Number,      // the value, zero-padded to width digits
        TrimmedMsec, // the milliseconds as three digits less up to two trailing zeros
        Name,        // m_texts[index + the value counted from 0]: month, weekday, AM or PM
    };
    struct Field
    {
        Kind kind;
        Value value;
        quint16 width;
        quint16 index;
    };
    struct Moment;

    bool compile(const QString& format, bool dateFields, std::vector<Field>& fields);
    quint16 addText(const QString& text);
    quint16 addNames(const QString& format, int count);
    bool agreesWithLocale() const;
    template <typename Sink>
    void writeFields(const std::vector<Field>& fields, const Moment& moment, Sink& sink) const;
    template <typename Sink> bool writeDateTime(double dayNumber, Sink& sink) const;
    template <typename Sink> bool writeLength(double startDay, double endDay, Sink& sink) const;

    DateTimeFormats m_formats;
    QLocale m_locale;
    bool m_ownTexts = false;
    std::vector<Field> m_dateFields;
    std::vector<Field> m_timeFields;
    std::vector<Text> m_texts; // literals and names the fields point to
    quint16 m_daysMark = 0;    // in m_texts
};
