#pragma once

#include <QIcon>

// The program's icon at the usual sizes, drawn for each from its scalable source.
QIcon programIcon();
