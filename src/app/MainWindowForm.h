#pragma once
// The main window's generated form (uic) and the form-level lists of its segment controls.
#include "ui_MainWindowForm.h"

#include <array>

namespace tsr {

/// All controls of the main window; `setupUi` builds them into a QMainWindow.
using MainWindowForm = Ui::MainWindowForm;

/// The fourteen opacity sliders in the order in which they are wired to the view.
std::array<QSlider*, 14> opacitySliders(const MainWindowForm& form);

/// The thirteen colour switches in the order in which they are wired to the view.
std::array<QRadioButton*, 13> colourSwitches(const MainWindowForm& form);

/// The thirteen colour-picker buttons in the order in which they are wired to the view.
std::array<QPushButton*, 13> colourPickers(const MainWindowForm& form);

}  // namespace tsr
