// Sending documents by mail: the selection's document files (a stack's
// pages in page order), images reduced first when the user asks for it,
// handed to the desktop's mail program as the attachments of one new
// message.
#pragma once

#include <string>
#include <vector>

class CDataShowPane;
class CPictureReadRun;

// Hands `paths` (Windows paths) to the mail program; every failure is told
// to the user here. The files must stay where they are: the mail program
// may read them after this returns.
void SendFilesByMail(const std::vector<std::string>& paths);

// Asks by how much mail images are reduced (1.0, 0.5 or 0.25), remembering
// the answer under the browser's profile; the question is skipped when the
// user switched it off. False when cancelled.
bool AskMailImageFactor(double* factor);

// Writes a copy of the image `source` reduced by `factor` (pixels and
// resolution) into `folder` (with its "\") as title.ext, or
// title"その<n>".ext when that name is taken, in the source's format and
// colour bits; its path, or empty when the image cannot be read or written
// or its read (one of `reads`) was cancelled.
std::string WriteReducedCopy(CPictureReadRun& reads, const std::string& source,
                             const std::string& folder, const std::string& title,
                             const std::string& ext, double factor);

// The mail command of the data pane: sends the selected documents. A
// cancelled read of a picture being reduced ends it, with nothing sent.
void SendSelectionByMail(CDataShowPane& pane);
