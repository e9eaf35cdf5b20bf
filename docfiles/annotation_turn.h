// Annotations follow their page when the page turns: a page turned by the
// viewer's rotation or the browser's rotate commands keeps each annotation
// over the same part of the picture.
#pragma once

#include <string>
#include <vector>

#include "store/desktop_db.h"

// The page of `oldWidth` x `oldHeight` pixels was turned by `hundredths` of a
// degree clockwise into a picture of `newWidth` x `newHeight` (enlarged to
// hold the turned page, its middle on the old middle). Quarter turns move
// the rectangle exactly and an arrow's tip to its new corner; other angles
// move the rectangle's middle and keep its size, as annotations stand
// upright.
void TurnAnnotation(AnnotationItem& item, int hundredths, int oldWidth, int oldHeight, int newWidth,
                    int newHeight);

// The same for the stored annotation lines of a page; lines that do not
// parse stay as they are.
void TurnAnnotationLines(std::vector<std::string>& lines, int hundredths, int oldWidth,
                         int oldHeight, int newWidth, int newHeight);
