#pragma once

#include <QString>

#include <cstdint>

// How far a job has got, in the words a player reads. Czech number forms: a decimal comma and
// a non-breaking space between a number and its unit ("12,4 MB", "36 %").
namespace progress_text {

// "36 %" for 0.36; the fraction dropped, never above 100.
QString percent(double fraction);
// "12,4 / 90,0 MB · 5,1 MB/s · zbývá 15 s" (MB of 1,048,576 bytes); without a speed, the speed
// and the time left are left out.
QString line(std::uint64_t done, std::uint64_t total, double bytes_per_second);
// "15 s", "2 min 5 s", "1 h 20 min".
QString duration(std::uint64_t seconds);

} // namespace progress_text
