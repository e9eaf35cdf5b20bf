// The commands of the menus and tool bars whose work is not in the program
// yet. They are shown disabled, so that no enabled command does nothing;
// when the work of one lands, its id leaves the table (awaiting_commands.cpp).
#pragma once

// True when the command's work is not built yet.
bool IsCommandAwaitingItsWork(int id);
