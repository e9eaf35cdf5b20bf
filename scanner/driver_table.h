// The dedicated scanner models: the row is [SCANNER SET] "SELECTITEM".
#pragma once

struct DriverRow {
  const char* shown;
  const char* dllName;
  const char* sectionName;
  int model;  // for the parallel-port row: the base, plus the port index
};

inline constexpr DriverRow kDriverRows[] = {
    {"HP        ScanJet 3c/4c/4p/5p/6100c", "devlink1.dll", "専用ﾄﾞﾗｲﾊﾞ---HP ScanJet", 1001},
    {"CANON  IX-4015/4025,CanoScan 300/600/300DX/600DX", "devlink2.dll", "専用ﾄﾞﾗｲﾊﾞ---Canon",
     1002},
    {"SHARP  JX-250", "devlink3.dll", "専用ﾄﾞﾗｲﾊﾞ---Sharp JX-250/330", 1003},
    {"SHARP  JX-270", "devlink4.dll", "専用ﾄﾞﾗｲﾊﾞ---Sharp JX-270", 1004},
    {"SHARP  JX-350", "devlink3.dll", "専用ﾄﾞﾗｲﾊﾞ---Sharp JX-350", 1005},
    {"EPSON  GT9500/9000/8500/5500/5000(SCSI接続)", "devlink5.dll", "専用ﾄﾞﾗｲﾊﾞ---Epson SCSI",
     1006},
    {"EPSON  GT9500/9000/8500/5500/5000(ﾊﾟﾗﾚﾙ接続)", "devlink6.dll", "専用ﾄﾞﾗｲﾊﾞ---Epson ﾊﾟﾗﾚﾙ",
     1111},
};
// Row 6 on a PC-98 machine (one whose library folder holds devlink7.dll).
inline constexpr DriverRow kPc98ParallelRow = {"EPSON  GT9500/9000/8500/5500/5000(ﾊﾟﾗﾚﾙ接続)",
                                               "devlink7.dll", "専用ﾄﾞﾗｲﾊﾞ---Epson ﾊﾟﾗﾚﾙ NEC98",
                                               1121};
