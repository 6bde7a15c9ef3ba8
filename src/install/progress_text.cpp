/*
 * Turns raw byte counts, speeds and fractions into the Czech progress wording, with line()
 * building on megabytes() and duration().
 */
#include "install/progress_text.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace progress_text {

namespace {

constexpr QChar kNbsp = u'\u00A0';

QString megabytes(double bytes)
{
    // QString::number ignores the locale and writes a point, hence the swap to a comma.
    return QString::number(bytes / (1024.0 * 1024.0), 'f', 1).replace(u'.', u',');
}

} // namespace

QString percent(double fraction)
{
    // Truncated, so 0.999 gives 99 and 100 means complete.
    const int whole = std::clamp(static_cast<int>(fraction * 100.0), 0, 100);
    return QString::number(whole) % kNbsp % u'%';
}

QString duration(std::uint64_t seconds)
{
    if (seconds < 60)
        return QString::number(seconds) % kNbsp % u's';
    if (seconds < 3600) {
        const std::uint64_t rest = seconds % 60;
        QString text = QString::number(seconds / 60) % kNbsp % u"min"_s;
        return rest ? text % u' ' % QString::number(rest) % kNbsp % u's' : text;
    }
    // Leftover seconds are dropped from an hour up: 4830 s gives 80 % 60 = 20, "1 h 20 min".
    const std::uint64_t minutes = seconds / 60 % 60;
    QString text = QString::number(seconds / 3600) % kNbsp % u'h';
    return minutes ? text % u' ' % QString::number(minutes) % kNbsp % u"min"_s : text;
}

QString line(std::uint64_t done, std::uint64_t total, double bytes_per_second)
{
    QString text = megabytes(double(done)) % u" / "_s % megabytes(double(total)) % kNbsp % u"MB"_s;
    // Negated so that NaN also ends here, as zero does, before the division below.
    if (!(bytes_per_second > 0.0))
        return text;
    text += u" · "_s % megabytes(bytes_per_second) % kNbsp % u"MB/s"_s;
    // The subtraction is unsigned and would wrap if done exceeded total.
    if (total > done) {
        // Rounded up, so unfinished work never shows "0 s".
        const double left = std::ceil(double(total - done) / bytes_per_second);
        text += u" · zbývá "_s % duration(static_cast<std::uint64_t>(left));
    }
    return text;
}

} // namespace progress_text
