// The one layout of a record of the class's record file (students.rec), for
// the drill that writes it, the launcher that reads it and the server that
// keeps browser pupils' results in it: the student number, the name, then
// eight groups of counts of two digits each (tries, right), 54 bytes.
// It sits in the kit beside the console, which reads and writes the file's
// records whole, and the journal, the class folder's other shared file.
#pragma once

namespace kit {

inline constexpr int kKeyWidth = 15;
inline constexpr int kNameWidth = 7;
inline constexpr int kGroups = 8;  // (slot, half) = (1,1), (1,2), ... (4,2)
// Two digits of tries, two of right answers, in each group.
inline constexpr int kGroupDigits = 4;
inline constexpr int kProgressDigits = kGroups * kGroupDigits;
// The drill keeps its test result in slot 3, half 1; nothing of ours fills
// the other seven.
inline constexpr int kDrillGroup = 4;
inline constexpr int kRecordLength = kKeyWidth + kNameWidth + kProgressDigits;
static_assert(kRecordLength == 54, "a record of the file is 54 bytes");

}  // namespace kit
