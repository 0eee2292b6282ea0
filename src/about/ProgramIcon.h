#pragma once

#include <QIcon>

// The program's icon at the usual sizes, drawn for each from its scalable source; with `largest`,
// only the sizes up to that many pixels wide.
QIcon programIcon(int largest = 0);
