#pragma once

// Pictures of every transition row: two test pictures, and the frames at 25, 50 and 75 % between
// them, as a contact sheet or as single files.

#include "document/TransitionUnit.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace ContactSheet {

// Two test pictures that differ everywhere: a warm one of rings and a grid, a cool one of
// stripes and a star.
QImage oldPicture(QSize size);
QImage newPicture(QSize size);

// The settings a row is shown with: the defaults, with block and band sizes scaled from a
// 1024 x 768 design to 'size'.
TTransition settingsFor(int row, QSize size);

// The frame of 'row' at 'progress' (0..1) between the two test pictures of 'size'.
QImage frame(int row, double progress, QSize size);

// All rows, each labelled with its number and shown at 25, 50 and 75 % in frames of 'frameSize'.
QImage sheet(QSize frameSize = QSize(192, 108));

// Writes DIR/NNN-25.png, NNN-50.png and NNN-75.png for every row; false with 'error' set when a
// file cannot be written.
bool writeFrames(const QString &dir, QSize size, QString *error);

} // namespace ContactSheet
