// Names whose characters end in the byte 0x5C, the byte of "\" (予 表 ソ 能
// 十 申 貼), at the start, inside and at the end of a name. Every split of a
// path into folder and name, and every test for a trailing "\", must take
// them whole. The names take the execution character set of the file that
// includes them: CP932, or UTF-8 in the web viewer's HTTP tests.
#pragma once

namespace quillary::testing {

inline constexpr const char* kTrailBackslashNames[] = {"予算", "予定表", "ソ",  "能力",
                                                       "十",   "申請",   "貼付"};

}  // namespace quillary::testing
