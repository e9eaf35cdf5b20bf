// The file operations' question before they delete (installed with
// platform::fs::SetDeleteQuestion): the name of a single item or the number
// of several, and whether they go to the trash or are deleted for good.
#pragma once

#include <string>
#include <vector>

// The question's text for `items` (Windows paths).
std::string DeleteQuestionText(const std::vector<std::string>& items, bool forGood);

// Asks with はい / いいえ; true for はい.
bool AskDeleteFiles(const std::vector<std::string>& items, bool forGood);
