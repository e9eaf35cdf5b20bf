// The extension list and folder-select dialogs lent to the search sheet.
#pragma once

void InstallSearchSheetDialogs();
