#pragma once

class QMainWindow;

namespace tsr {

class MainGLWidget;

/// Connects every control of the form to its view slot, in the documented order; sets the opacity
/// sliders from the settings before they are connected; disables the controls that need a running
/// surgery; creates and starts the 5 ms update timer; connects the menu actions; shows the ready status.
/// Returns the number of connections made.
int wireMainWindow(MainGLWidget& view, QMainWindow& window);

}  // namespace tsr
