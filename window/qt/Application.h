#pragma once

/// What the program sets up before its window: the title "Ombrel", the names
/// the desktop knows it by and the main icon. Needs the QApplication.
void InitializeApplication();
