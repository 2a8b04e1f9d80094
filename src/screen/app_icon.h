#pragma once
#include <QIcon>

// The application icon: a mast with radio waves.
QIcon ApplicationIcon();
