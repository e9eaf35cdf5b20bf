// The preference pages of OCR and printing live with their services; the
// program hands them to the preferences sheet here.
#pragma once

void InstallServicePreferencePages();
