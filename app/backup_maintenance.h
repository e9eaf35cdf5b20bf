// The periodic maintenance of the management files: every 3, 7 or 14 days
// (after the user's OK) the database files of every local, removable and
// extended desktop are compacted. The first check only starts the clock.
#pragma once

#include <wx/window.h>

#include <cstdint>
#include <functional>

// Whether a run is due: never before a first run was recorded (`stored` 0),
// then only once more than the interval (0: 3 days, 1: 7, 2: 14, other: 0)
// has passed since `stored` (seconds since 1970, as kept: the low 32 bits,
// read back with their sign).
bool IsMaintenanceDue(std::int32_t stored, std::int64_t now, int interval);

// The maintenance run; `force` runs it even when it is not due (the
// preferences' immediate button), though the very first check still only
// starts the clock; `interval` is the setting's; `owner` parents the
// question and the progress. `webServer` stops (true) and restarts (false)
// the web viewer server around the run; null when it is off.
void RunManagementFileMaintenance(bool force, int interval, wxWindow* owner,
                                  const std::function<void(bool stop)>& webServer);
